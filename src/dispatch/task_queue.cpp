/*
 * Runs posted tasks on a set of threads that can grow, and answers for those it will not run.
 * `post` queues a task, `work` takes it and passes it through `wait_for_holds`, then calls either
 * `run` or `abandon`. One mutex guards the queue, the holds and the counters, and it is released
 * before a task's closures are called, so they may post again.
 */
#include "dispatch/task_queue.hpp"

#include <algorithm>

namespace dispatch {

TaskQueue::TaskQueue(std::size_t threads, std::size_t most_threads) {
    if (threads == 0) threads = 1;
    // With `most_threads` left at 0 the size is fixed; (1, 32) starts one thread and may grow to
    // 32.
    most_threads_ = std::max(threads, most_threads);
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
    // Abandoned without the lock, since a closure that posts again would otherwise deadlock on the
    // mutex.
    for (auto& task : waiting)
        if (task.abandon) task.abandon();
    for (auto& t : threads_) t.join();
}

void TaskQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            // A woken thread counts as idle until it has the lock again, so growth compares
            // lengths: with one idle thread, the first of two quick posts starts none (1 > 1
            // fails) and the second does (2 > 1).
            tasks_.push_back(std::move(task));
            task.abandon = nullptr;
            // The threads stay in the list until the end joins them; none
            // is added once the end has begun.
            if (tasks_.size() > idle_ && threads_.size() < most_threads_) threads_.emplace_back([this] { work(); });
        }
    }
    if (task.abandon) {
        task.abandon();  // posted while stopping
        return;
    }
    ready_.notify_one();
}

void TaskQueue::hold_until(std::shared_future<bool> ready) {
    std::lock_guard lock(mutex_);
    holds_.push_back(std::move(ready));
}

bool TaskQueue::wait_for_holds() {
    std::vector<std::shared_future<bool>> waiting;
    std::size_t up_to = 0;
    {
        std::lock_guard lock(mutex_);
        up_to = holds_.size();
        if (open_holds_ == up_to) return true;
        // Copied so that the wait happens without the lock and posting goes on meanwhile.
        waiting.assign(holds_.begin() + static_cast<std::ptrdiff_t>(open_holds_), holds_.end());
    }
    for (auto& hold : waiting) {
        bool open = false;
        try {
            open = hold.valid() && hold.get();
        } catch (const std::future_error&) {
            // its promise went without a value
        }
        // `open_holds_` stays put, so later tasks meet the same false hold and are abandoned too.
        if (!open) return false;
    }
    std::lock_guard lock(mutex_);
    // Threads may finish out of order; the maximum keeps one that saw a single hold from setting a
    // count of 2 back to 1.
    open_holds_ = std::max(open_holds_, up_to);
    // Quitting while the task waited: it is abandoned like the queued ones.
    return !stopping_;
}

void TaskQueue::work() {
    for (;;) {
        // Declared inside the loop so that whatever a finished task's closures own is released
        // before the next wait.
        Task task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        if (wait_for_holds())
            task.run();
        else if (task.abandon)
            task.abandon();
    }
}

}  // namespace dispatch
