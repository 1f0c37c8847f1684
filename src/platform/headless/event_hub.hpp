// Events for the page, fanned out to every open /events stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::headless {

class EventHub {
public:
    // One Server-Sent Events frame for every stream.
    void publish(std::string_view name, std::string_view payload_json);
    // Waits up to `timeout_ms` for the frame after `cursor`; none on time-out
    // or when closing. Frames older than the last 256 are dropped.
    std::optional<std::string> next(std::uint64_t& cursor, int timeout_ms);
    // Waits up to `timeout_ms` until the streams have written every frame
    // published so far (a stream asks for the next frame only once it wrote
    // the one before); returns at once when no stream has asked yet. Used
    // before the server goes, so that the page hears the last event.
    void wait_delivered(int timeout_ms);
    void close();
    bool is_closed();

    // Streams open at once are few: the page opens one. A place among them
    // is held for as long as the handle lives; none is given when all
    // kMaxStreams are taken.
    static constexpr int kMaxStreams = 6;
    std::shared_ptr<void> take_stream_place();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> frames_;
    std::uint64_t first_ = 0;  // sequence number of frames_.front()
    std::uint64_t asked_up_to_ = 0;  // the furthest cursor a stream asked from
    bool asked_ = false;
    bool closed_ = false;
    int streams_ = 0;  // places taken
};

}  // namespace platform::headless
