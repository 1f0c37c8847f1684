// Stands in for a newly installed version of the program: writes where it
// runs from, its process id and its arguments to the file named by
// TORVANEL_STUB_MARKER, one per line, and ends with 0.
//
// Asked `--version`, it answers "1.73.29" and ends with 0, as the program
// it stands in for would. TORVANEL_STUB_ON_VERSION changes that: "hang"
// never ends, "fail" answers and ends with 3, "say:TEXT" answers TEXT.
// Whatever the answer, it first writes to the marker what it was started
// with: "pid P", "home H", "config C", "display D" (or "display none") and
// "stdin open" or "stdin closed". When TORVANEL_STUB_THEN_REMOVE names a
// file, it removes that file once it has answered: a stub whose loader that
// is has run once and cannot be started again.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string env_or(const char* name, const char* otherwise) {
    const char* v = std::getenv(name);
    return v ? v : otherwise;
}

int answer_version(const char* marker) {
    // Before the marker is opened, which would take a closed input's number.
    const bool input_open = fcntl(STDIN_FILENO, F_GETFD) >= 0;
    if (marker) {
        std::ofstream out(marker);
        out << "pid " << getpid() << "\n"
            << "home " << env_or("HOME", "") << "\n"
            << "config " << env_or("TORVANEL_CONFIG_DIR", "") << "\n"
            << "display " << env_or("DISPLAY", "none") << "\n"
            << "stdin " << (input_open ? "open" : "closed") << "\n";
    }
    const std::string mode = env_or("TORVANEL_STUB_ON_VERSION", "");
    if (mode == "hang")
        for (;;) pause();
    const std::string line = mode.starts_with("say:") ? mode.substr(4) : "1.73.29";
    std::printf("%s\nthe rest of the answer\n", line.c_str());
    std::fflush(stdout);
    if (const char* doomed = std::getenv("TORVANEL_STUB_THEN_REMOVE")) unlink(doomed);
    return mode == "fail" ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* marker = std::getenv("TORVANEL_STUB_MARKER");
    if (argc == 2 && std::string(argv[1]) == "--version") return answer_version(marker);
    if (!marker) return 3;
    char exe[4096] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::ofstream out(marker);
    out << "exe " << (n > 0 ? exe : "") << "\n";
    out << "pid " << getpid() << "\n";
    for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
    return out ? 0 : 4;
}
