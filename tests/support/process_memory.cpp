/*
 * Reads and restarts the kernel's memory peak through text files under /proc, and writes a JSON
 * request body by hand. The watch restarts its own process's mark before it takes the reading that
 * later growth is measured from.
 */
#include "process_memory.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace test_support {

std::uint64_t peak_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // The kernel gives the figure in kB, so a value of 2048 returns 2097152; strtoull skips the
    // blanks and stops at the unit.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

bool reset_peak(pid_t pid) {
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5";
    // The write leaves the buffer here, so a refusal by the kernel shows in the stream's state
    // below.
    out.flush();
    return static_cast<bool>(out);
}

OwnPeakWatch::OwnPeakWatch() {
    reset_peak(::getpid());
    start_ = peak_bytes(::getpid());
}

std::uint64_t OwnPeakWatch::growth() const {
    const std::uint64_t peak = peak_bytes(::getpid());
    return peak > start_ ? peak - start_ : 0;
}

std::string csv_page_body(std::string_view filename, std::string_view bytes, bool dry_run) {
    std::string body = "{\"filename\":\"" + std::string(filename) + "\",\"bytes\":[";
    body.reserve(bytes.size() * 4 + 128);
    // Room for "255" and the terminating NUL.
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) body += ',';
        int n = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned char>(bytes[i]));
        body.append(digits, static_cast<std::size_t>(n));
    }
    body += "],\"source\":null,\"dryRun\":";
    body += dry_run ? "true}" : "false}";
    return body;
}

}  // namespace test_support
