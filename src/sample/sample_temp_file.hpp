// The private temporary copy of a sample file: created exclusively with mode
// 0600 in the temporary folder, and removed with SQLite's side files when
// the object goes, on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>
#include <string>

namespace sample {

class SampleTempFile {
public:
    // A new empty file "torvanel_sample_{pid}_XXXXXX.db"; the errno text.
    static std::expected<SampleTempFile, std::string> create();
    SampleTempFile(SampleTempFile&& other) noexcept;
    SampleTempFile(const SampleTempFile&) = delete;
    SampleTempFile& operator=(const SampleTempFile&) = delete;
    SampleTempFile& operator=(SampleTempFile&&) = delete;
    ~SampleTempFile();

    const std::string& path() const { return path_; }
    // Writes the whole content; the errno text on failure. A file in WAL mode
    // is marked as a plain one, so that it opens read-only without side files.
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);

private:
    SampleTempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

// Removes from the temporary folder the copies (and their side files) of
// runs that were killed before they could remove them: those whose process
// id names no process. The number removed.
std::size_t remove_sample_leftovers(std::stop_token stop = {});

}  // namespace sample
