/*
 * Reads a regular file line by line through a small buffer, or whole within a bound, and looks up
 * string members in parsed JSON. next draws pieces from refill, feeds them to a HistoryLine up to
 * each line feed and turns its outcome into a result. Buffer, position and byte count carry over
 * between calls.
 */
#include "knowledge/read_only_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/text.hpp"
#include "knowledge/consultation_text.hpp"

namespace knowledge {

namespace {
constexpr std::size_t kBufferBytes = 8'192;
}

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    auto file = base::files::RegularFile::open(path, base::files::Links::follow);
    if (!file) return std::nullopt;
    return ReadOnlyFile(std::move(*file));
}

// Members are initialised in the order they are declared, so file_ must stay declared before
// modified_jst_, which reads its descriptor.
ReadOnlyFile::ReadOnlyFile(base::files::RegularFile file)
    : file_(std::move(file)), modified_jst_(file_modified_jst(file_.fd())) {}

// The next piece in place of the last one; false at the end or on a failure.
bool ReadOnlyFile::refill() {
    buffer_.clear();
    pos_ = 0;
    if (eof_ || failed_) return false;
    buffer_.resize(kBufferBytes);
    for (;;) {
        ssize_t n = ::read(file_.fd(), buffer_.data(), kBufferBytes);
        // A signal can interrupt a read before any byte arrives; without the retry that would
        // count as a failed file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            buffer_.clear();
            (n < 0 ? failed_ : eof_) = true;
            return false;
        }
        buffer_.resize(static_cast<std::size_t>(n));
        bytes_read_ += static_cast<std::uint64_t>(n);
        return true;
    }
}

ReadOnlyFile::Line ReadOnlyFile::next(std::string& line) {
    bool begun = false;
    for (;;) {
        if (pos_ == buffer_.size()) {
            // Tested only when the buffer is used up. With full pieces, 8,192 reads of 8,192 bytes
            // reach the limit of 67,108,864 exactly.
            const bool head_over = bytes_read_ >= kHistoryHeadBytes;
            if (head_over || !refill()) {
                if (failed_) return Line::Broken;
                // A line the head ends inside is not read, as one past the
                // last line a reader reads is not.
                if (head_over || !begun) {
                    line_.finish(line);
                    line.clear();
                    return Line::End;
                }
                break;  // the last line, without a line feed
            }
        }
        std::string_view piece(buffer_.data() + pos_, buffer_.size() - pos_);
        begun = true;
        auto lf = piece.find('\n');
        // Without a line feed lf is npos, and substr then takes the whole rest of the piece.
        line_.take(piece.substr(0, lf));
        if (lf == std::string_view::npos) {
            pos_ = buffer_.size();
            continue;
        }
        pos_ += lf + 1;
        break;
    }
    switch (line_.finish(line)) {
        case HistoryLine::Outcome::Kept:
            // Removed only from the finished line, since CR and LF may fall in different pieces.
            if (line.ends_with('\r')) line.pop_back();
            return Line::Read;
        case HistoryLine::Outcome::TooLong: return Line::Skipped;
        case HistoryLine::Outcome::Broken: return Line::Broken;
    }
    return Line::Broken;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto bytes = base::files::read_regular_file(path, base::files::Links::follow, max_bytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

const std::string* text_member(const base::Json& obj, std::string_view key) {
    const base::Json* v = obj.find(key);
    return v ? v->if_string() : nullptr;
}

bool has_text(const base::Json& obj, std::string_view key, std::string_view value) {
    const std::string* t = text_member(obj, key);
    // An absent member does not match, not even an empty `value`.
    return t && *t == value;
}

}  // namespace knowledge
