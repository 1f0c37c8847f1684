// A fixed set of threads taking tasks from one queue in arrival order.
// With one thread it runs tasks one at a time, in the order they came.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dispatch {

struct Task {
    std::function<void()> run;
    // Called instead of `run` for a task still waiting when the queue
    // stops, so that its caller still hears back.
    std::function<void()> abandon;
};

class TaskQueue {
public:
    explicit TaskQueue(std::size_t threads);
    // Abandons what is still waiting, lets the running tasks end, then
    // joins the threads: quitting never waits for queued work.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void post(Task task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace dispatch
