// make_bench_data S|M|L SEED FOLDER [--anchor YYYY-MM-DD], or --version
// Makes FOLDER/torvanel.db for the benchmark; the anchor (today when not
// given) is the last day of the books and of the purchases.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_data/bench_data.hpp"

namespace bench_data {

namespace {

constexpr SetSize kSizes[] = {
    {"S", 300, 3000, 12, 20, 1000, 3000000},
    {"M", 3000, 30000, 60, 60, 10000, 30000000},
    {"L", 30000, 300000, 120, 200, 100000, 300000000},
};

}  // namespace

// The pointer goes into the static table, so it stays valid for the whole run. Letters must match
// in case.
const SetSize* find_size(std::string_view name) {
    for (const auto& s : kSizes)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace bench_data

namespace {

using namespace std::chrono;

int usage() {
    std::fprintf(stderr, "usage: make_bench_data S|M|L SEED FOLDER [--anchor YYYY-MM-DD]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%d\n", bench_data::kMakerVersion);
        return 0;
    }
    if (argc != 4 && argc != 6) return usage();
    const auto* size = bench_data::find_size(argv[1]);
    if (!size) return usage();
    const std::uint64_t seed = std::stoull(argv[2]);
    const std::filesystem::path folder = argv[3];
    // Today is taken in UTC: the clock's time is cut down to the day, so it can differ from the
    // local date.
    sys_days anchor = floor<days>(system_clock::now());
    if (argc == 6) {
        if (std::string_view(argv[4]) != "--anchor") return usage();
        int y = 0;
        unsigned m = 0, d = 0;
        if (std::sscanf(argv[5], "%d-%u-%u", &y, &m, &d) != 3) return usage();
        // ok() turns away days the calendar lacks, such as 30 February, which the field count
        // above lets through.
        year_month_day ymd{year(y), month(m), day(d)};
        if (!ymd.ok()) return usage();
        anchor = ymd;
    }
    // The extra day makes the period book_months long with both ends included: for S, an anchor of
    // 31 March starts it on 1 April of the year before.
    const bench_data::Period period{sys_days{year_month_day{anchor} - months(size->book_months)} + days(1), anchor};
    std::filesystem::create_directories(folder);
    const std::string db_path = (folder / "torvanel.db").string();
    // Each run starts without the old database, so no earlier rows mix with the new ones; a file
    // that is not there is no error.
    std::filesystem::remove(db_path);
    std::fprintf(stderr, "make_bench_data %s: %s to %s\n", argv[1], bench_data::ymd_text(period.first).c_str(),
                 bench_data::ymd_text(period.last).c_str());
    if (auto r = bench_data::write_sales(db_path, *size, period, seed); !r) {
        std::fprintf(stderr, "make_bench_data: %s\n", r.error().c_str());
        return 1;
    }
    if (auto r = bench_data::write_books(db_path, *size, period, seed); !r) {
        std::fprintf(stderr, "make_bench_data: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
