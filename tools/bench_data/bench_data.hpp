// The benchmark's data sets: a business of a given size, made from a seed
// through the program's own imports and stores, into a configuration
// folder's torvanel.db.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace bench_data {

// Bumped whenever the made rows change, so that a cached set is made again.
inline constexpr int kMakerVersion = 2;

struct SetSize {
    std::string_view name;
    int customers = 0;
    int purchases = 0;
    int book_months = 0;
    int products = 0;
    // payments of each of the two payment services
    int payments_each = 0;
    // the books' monthly sales, yen
    std::int64_t monthly_sales = 0;
};

// "S", "M" or "L"; none for anything else.
const SetSize* find_size(std::string_view name);

// A deterministic stream of numbers from the seed.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= n < bound
    std::int64_t below(std::int64_t bound) { return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(bound)); }
    // a factor within ±spread of 1
    double wobble(double spread) { return 1.0 + spread * (static_cast<double>(next() % 20001) / 10000.0 - 1.0); }

private:
    std::uint64_t state_;
};

struct Period {
    std::chrono::sys_days first;
    std::chrono::sys_days last;  // the anchor day
};

std::string ymd_text(std::chrono::sys_days day, char separator = '-');

// Customers, products, purchases, monthly gross profit and the two payment
// services' rows.
std::expected<void, std::string> write_sales(const std::string& db_path, const SetSize& size, Period period,
                                             std::uint64_t seed);

// The accounting reports of every day's fetch run (and of the runs at the
// program's starts) as the fetch stores them, then the DIVUV figures.
std::expected<void, std::string> write_books(const std::string& db_path, const SetSize& size, Period period,
                                             std::uint64_t seed);

}  // namespace bench_data
