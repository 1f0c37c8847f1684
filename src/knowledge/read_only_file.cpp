#include "knowledge/read_only_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/utf8.hpp"
#include "knowledge/consultation_text.hpp"

namespace knowledge {

namespace {
constexpr std::size_t kBufferBytes = 8'192;
}

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return ReadOnlyFile(fd);
}

ReadOnlyFile::ReadOnlyFile(int fd) : fd_(fd), modified_jst_(file_modified_jst(fd)) {}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      modified_jst_(std::move(other.modified_jst_)),
      buffer_(std::move(other.buffer_)),
      pos_(other.pos_),
      eof_(other.eof_),
      failed_(other.failed_) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Appends up to one buffer's worth; false at the end or on a failure.
bool ReadOnlyFile::fill() {
    if (eof_ || failed_) return false;
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[kBufferBytes];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed_ = true;
            return false;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

ReadOnlyFile::Line ReadOnlyFile::next(std::string& line) {
    std::size_t searched = 0;  // bytes after pos_ that hold no line feed
    for (;;) {
        auto lf = buffer_.find('\n', pos_ + searched);
        if (lf != std::string::npos) {
            line.assign(buffer_, pos_, lf - pos_);
            pos_ = lf + 1;
            if (line.ends_with('\r')) line.pop_back();
            break;
        }
        searched = buffer_.size() - pos_;
        if (!fill()) {
            if (failed_) return Line::Broken;
            if (pos_ >= buffer_.size()) return Line::End;
            line.assign(buffer_, pos_);  // the last line, without a line feed
            pos_ = buffer_.size();
            break;
        }
    }
    return base::is_valid_utf8(line) ? Line::Read : Line::Broken;
}

std::optional<std::string> ReadOnlyFile::rest() {
    while (fill()) {
    }
    if (failed_) return std::nullopt;
    std::string out = buffer_.substr(pos_);
    pos_ = buffer_.size();
    return out;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    auto file = ReadOnlyFile::open(path);
    if (!file) return std::nullopt;
    return file->rest();
}

const std::string* text_member(const base::Json& obj, std::string_view key) {
    const base::Json* v = obj.find(key);
    return v ? v->if_string() : nullptr;
}

bool has_text(const base::Json& obj, std::string_view key, std::string_view value) {
    const std::string* t = text_member(obj, key);
    return t && *t == value;
}

}  // namespace knowledge
