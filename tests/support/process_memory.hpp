// A process's resident memory as the kernel counts it, and the page's body
// of a CSV import, for the tests and benchmarks that measure the real
// program's peak.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

// AddressSanitizer adds shadow memory and keeps freed blocks in quarantine,
// so a sanitized program's peak says nothing of the program's own: the
// bounds on peaks are checked by the plain build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeaksMeasured = false;
#else
inline constexpr bool kPeaksMeasured = true;
#endif

// VmHWM (the high-water mark of the resident set) in bytes; 0 when it
// cannot be read.
std::uint64_t peak_bytes(pid_t pid);
// Starts the high-water mark again from the resident set now (clear_refs
// "5"), so that one process can be measured call by call.
bool reset_peak(pid_t pid);

// How far this process's high-water mark rises above its resident set
// from the moment the watch is made (which starts the mark again).
class OwnPeakWatch {
public:
    OwnPeakWatch();
    std::uint64_t growth() const;

private:
    std::uint64_t start_ = 0;
};

// {"filename":…,"bytes":[…],"source":null,"dryRun":…} as the page sends a
// chosen file to a CSV bytes command.
std::string csv_page_body(std::string_view filename, std::string_view bytes, bool dry_run);

}  // namespace test_support
