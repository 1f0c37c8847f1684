// The peak memory of CSV imports in the real headless program: a 3 MB file
// of refused records (products without a name) and a 20 MB file of good
// customers, each as a dry run and an import, sent as the page sends a
// chosen file (a JSON array of byte values; the request body is part of
// the peak) and named by path. The floor is the body for the bytes commands
// and the file for the path commands: the figure is the peak beside it
// (for a path, the peak above the idle program), goal at most ten times.
// The peak is the kernel's high-water mark (VmHWM), started again from the
// resident set before each call.
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "headless_process.hpp"
#include "process_memory.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGoal = 10.0;

std::string refused_rows(std::size_t bytes) {
    std::string out = "name,price\n";
    while (out.size() < bytes) out += ",\n";
    return out;
}

std::string good_customers(std::size_t bytes) {
    std::string out = "name,email,layer\n";
    out.reserve(bytes + 128);
    for (int i = 0; out.size() < bytes; ++i)
        out += "顧客 太郎" + std::to_string(i) + ",taro" + std::to_string(i) + "@example.jp,front\n";
    return out;
}

struct Measure {
    double before = 0;  // the resident set before the call, MiB
    double peak = 0;    // MiB
    bool ok = false;
};

Measure call(test_support::HeadlessProcess& program, const std::string& command, const std::string& body) {
    Measure m;
    test_support::reset_peak(program.pid);
    m.before = static_cast<double>(test_support::peak_bytes(program.pid)) / kMiB;
    httplib::Client client("127.0.0.1", program.port);
    client.set_read_timeout(600);
    client.set_write_timeout(600);
    auto r = client.Post("/ipc/" + command, {{"X-Torvanel-Token", program.token}}, body, "application/json");
    m.ok = r && r->status == 200;
    if (!m.ok) std::fprintf(stderr, "%s failed: %s\n", command.c_str(), r ? r->body.substr(0, 300).c_str() : "no answer");
    m.peak = static_cast<double>(test_support::peak_bytes(program.pid)) / kMiB;
    return m;
}

struct FileCase {
    const char* what;
    std::string file_name;
    std::string bytes_command;
    std::string path_command;
    std::string text;
};

// One program per case and run kind, so that no call's leftovers are
// measured as another's idle program.
bool run_case(const FileCase& c, const fs::path& folder) {
    const fs::path file = folder / c.file_name;
    std::ofstream(file, std::ios::binary) << c.text;
    const double file_mib = static_cast<double>(c.text.size()) / kMiB;
    bool within = true;
    for (bool dry_run : {true, false}) {
        const char* run = dry_run ? "dry run" : "import";
        {
            test_support::HeadlessProcess program;
            if (!program.start(TORVANEL_EXE).empty()) return false;
            const std::string body = test_support::csv_page_body(c.file_name, c.text, dry_run);
            const double body_mib = static_cast<double>(body.size()) / kMiB;
            auto m = call(program, c.bytes_command, body);
            if (!m.ok) return false;
            const double ratio = m.peak / body_mib;
            within = within && ratio <= kGoal;
            std::printf("%s %s, %s (%.1f MiB file, %.1f MiB body): peak %.1f MiB (idle %.1f MiB) beside the body's "
                        "%.1f MiB, ratio %.2f (goal <= %.0f)\n",
                        c.bytes_command.c_str(), run, c.what, file_mib, body_mib, m.peak, m.before, body_mib, ratio, kGoal);
        }
        {
            test_support::HeadlessProcess program;
            if (!program.start(TORVANEL_EXE).empty()) return false;
            const std::string body = "{\"path\":\"" + file.string() + "\",\"dryRun\":" + (dry_run ? "true" : "false") + "}";
            auto m = call(program, c.path_command, body);
            if (!m.ok) return false;
            const double ratio = (m.peak - m.before) / file_mib;
            within = within && ratio <= kGoal;
            std::printf("%s %s, %s: peak %.1f MiB, %.1f MiB above the idle program's %.1f MiB, beside the file's "
                        "%.1f MiB, ratio %.2f (goal <= %.0f)\n",
                        c.path_command.c_str(), run, c.what, m.peak, m.peak - m.before, m.before, file_mib, ratio, kGoal);
        }
    }
    return within;
}

}  // namespace

int main() {
    test_support::TempFolder folder{"csv-memory-bench"};
    const FileCase cases[] = {
        {"3 MB of refused records", "refused.csv", "csv_import_product_bytes", "csv_import_product",
         refused_rows(3u << 20)},
        {"20 MB of good customers", "customers.csv", "csv_import_customer_bytes", "csv_import_customer",
         good_customers(20u << 20)},
    };
    bool within = true;
    for (const auto& c : cases) {
        if (!run_case(c, folder.path())) within = false;
    }
    std::printf(within ? "every figure within its goal\n" : "a figure is beyond its goal\n");
    return 0;
}
