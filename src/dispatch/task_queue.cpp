#include "dispatch/task_queue.hpp"

namespace dispatch {

TaskQueue::TaskQueue(std::size_t threads) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskQueue::~TaskQueue() {
    std::deque<Task> waiting;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting.swap(tasks_);
    }
    ready_.notify_all();
    for (auto& task : waiting)
        if (task.abandon) task.abandon();
    for (auto& t : threads_) t.join();
}

void TaskQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            tasks_.push_back(std::move(task));
            task.abandon = nullptr;
        }
    }
    if (task.abandon) {
        task.abandon();  // posted while stopping
        return;
    }
    ready_.notify_one();
}

void TaskQueue::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task.run();
    }
}

}  // namespace dispatch
