/*
 * Keeps the latest frames, numbered from 0, under one mutex. Each stream reads at its own cursor,
 * so none takes a frame from another. One condition variable works both ways: publish() wakes
 * streams waiting in next(), and a cursor that advances in next() wakes wait_delivered().
 */
#include "platform/headless/event_hub.hpp"

#include <algorithm>
#include <chrono>

namespace platform::headless {

void EventHub::publish(std::string_view name, std::string_view payload_json) {
    {
        std::lock_guard lock(mutex_);
        frames_.push_back("event: " + std::string(name) + "\ndata: " + std::string(payload_json) + "\n\n");
        // first_ moves with the front: after 300 frames it is 44, and frame 299 sits at index 299
        // - 44 = 255.
        if (frames_.size() > 256) {
            frames_.pop_front();
            ++first_;
        }
    }
    changed_.notify_all();
}

std::optional<std::string> EventHub::next(std::uint64_t& cursor, int timeout_ms) {
    std::unique_lock lock(mutex_);
    if (!asked_ || cursor > asked_up_to_) {
        asked_ = true;
        asked_up_to_ = std::max(asked_up_to_, cursor);
        changed_.notify_all();
    }
    auto ready = [&] { return closed_ || cursor < first_ + frames_.size(); };
    // Closing wins over unread frames, so wait_delivered() can only help before close().
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready) || closed_) return std::nullopt;
    if (cursor < first_) cursor = first_;
    return frames_[static_cast<std::size_t>(cursor++ - first_)];
}

void EventHub::wait_delivered(int timeout_ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return !asked_ || closed_ || asked_up_to_ >= first_ + frames_.size(); });
}

void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool EventHub::is_closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::shared_ptr<void> EventHub::take_stream_place() {
    std::lock_guard lock(mutex_);
    if (streams_ >= kMaxStreams) return nullptr;
    ++streams_;
    // The handle does not own the hub, which must outlive it; the last copy to go gives the place
    // back.
    return std::shared_ptr<void>(this, [](EventHub* hub) {
        std::lock_guard give_back(hub->mutex_);
        --hub->streams_;
    });
}

}  // namespace platform::headless
