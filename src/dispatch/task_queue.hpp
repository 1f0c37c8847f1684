// A set of threads taking tasks from one queue in arrival order. With one
// thread it runs tasks one at a time, in the order they came. A queue that
// may grow starts another thread whenever a task would otherwise wait for
// one, up to its most, and keeps it for later tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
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
    explicit TaskQueue(std::size_t threads, std::size_t most_threads = 0);
    // Abandons what is still waiting, lets the running tasks end, then
    // joins the threads: quitting never waits for queued work.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void post(Task task);

    // The tasks taken from now on run once `ready` holds true: until then
    // they wait (the queue goes on taking posts), and when it holds false or
    // has no value at all they are abandoned. Every hold counts. A task
    // waiting on a hold keeps its thread, and so the queue's end, until the
    // hold is settled.
    void hold_until(std::shared_future<bool> ready);

private:
    void work();
    // Waits for the holds; false when the task is to be abandoned instead.
    bool wait_for_holds();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    // Only ever added to; the first open_holds_ have held true.
    std::vector<std::shared_future<bool>> holds_;
    std::size_t open_holds_ = 0;
    std::size_t most_threads_ = 0;
    // Threads waiting for a task.
    std::size_t idle_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace dispatch
