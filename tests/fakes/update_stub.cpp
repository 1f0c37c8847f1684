// Stands in for a newly installed version of the program: writes where it
// runs from, its process id and its arguments to the file named by
// TORVANEL_STUB_MARKER, one per line, and ends with 0.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    const char* marker = std::getenv("TORVANEL_STUB_MARKER");
    if (!marker) return 3;
    char exe[4096] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::ofstream out(marker);
    out << "exe " << (n > 0 ? exe : "") << "\n";
    out << "pid " << getpid() << "\n";
    for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
    return out ? 0 : 4;
}
