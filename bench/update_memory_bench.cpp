// The program's peak memory through an update that is refused as too large,
// beside its peak when idle (the floor: the same program, started, with one
// command answered). Each case runs in a program of its own, copied into a
// folder named "torvanel" and served by the fake update host:
//   - a signed .tar.gz that unpacks to 600 MiB (a small program, then zero
//     blocks), refused while it is unpacked;
//   - a 600 MiB download without a Content-Length, refused at the 512 MiB
//     an installer may have.
// The peak is the kernel's high-water mark of the resident set (VmHWM).
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "headless_process.hpp"
#include "installer_maker.hpp"
#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "update_server.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t k600MiB = std::uint64_t{600} << 20;

// VmHWM of the process, in MiB; negative when it cannot be read.
double peak_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

struct Peaks {
    double idle = -1;
    double update = -1;
    std::string answer;
};

Peaks run_case(const fs::path& exe) {
    Peaks out;
    test_support::HeadlessProcess program;
    if (auto error = program.start(exe.string()); !error.empty()) {
        out.answer = "the program did not start: " + error;
        return out;
    }
    httplib::Client c("127.0.0.1", program.port);
    c.set_read_timeout(600);
    const httplib::Headers token{{"X-Torvanel-Token", program.token}};
    c.Post("/ipc/app_version", token, "{}", "application/json");
    out.idle = peak_mib(program.pid);
    auto r = c.Post("/ipc/update_install", token, "{}", "application/json");
    out.update = peak_mib(program.pid);
    out.answer = r ? std::to_string(r->status) + " " + r->body : std::string("no answer");
    return out;
}

std::string manifest(const test_fakes::FakeUpdateServer& host, const std::string& signature) {
    return R"({"version":"1.73.29","notes":"","platforms":{"linux-x86_64":{"url":")" + host.url("/torvanel-1.73.29") +
           R"(","signature":")" + signature + R"("}}})";
}

}  // namespace

int main() {
    test_support::TempFolder folder{"torvanel-update-memory"};
    fs::create_directory(folder / "torvanel");
    const fs::path exe = folder / "torvanel/torvanel";
    fs::copy_file(TORVANEL_EXE, exe);
    test_fakes::MinisignKey key(folder.path(), "maker");
    if (!key.made()) {
        std::fprintf(stderr, "update_memory_bench: minisign could not make a key\n");
        return 1;
    }
    test_fakes::FakeUpdateServer host;
    ::setenv("TORVANEL_UPDATE_ENDPOINT", host.url("/latest.json").c_str(), 1);
    ::setenv("TORVANEL_UPDATE_PUBKEY", key.pubkey_base64().c_str(), 1);

    const std::string archive = test_fakes::gzip_of(
        test_fakes::tar_of(folder.path(), test_fakes::elf_for_this_machine("a small program")), k600MiB);
    host.set_file("/torvanel-1.73.29", {200, archive});
    host.set_manifest(200, manifest(host, key.sign(archive, "torvanel 1.73.29")));
    const Peaks inflating = run_case(exe);

    test_fakes::FakeFile endless;
    endless.announced = k600MiB;
    endless.chunked = true;
    host.set_file("/torvanel-1.73.29", endless);
    host.set_manifest(200, manifest(host, key.sign("unused", "torvanel 1.73.29")));
    const Peaks long_download = run_case(exe);

    int status = 0;
    auto report = [&status](const char* what, const Peaks& p) {
        if (p.idle <= 0 || p.update <= 0 || p.answer != "400 \"installer too large\"") {
            std::fprintf(stderr, "update_memory_bench: %s: unexpected answer %s\n", what, p.answer.c_str());
            status = 1;
            return;
        }
        std::printf("peak memory, %s refused: ours %.1f MiB, idle floor %.1f MiB, ratio %.2f\n", what, p.update, p.idle,
                    p.update / p.idle);
    };
    report("signed .tar.gz unpacking to 600 MiB", inflating);
    report("600 MiB download without a length", long_download);
    return status;
}
