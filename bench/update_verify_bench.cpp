// Verifying a 100 MiB installer file against its prehashed minisign
// signature, as the updater does before it installs (read piece by piece),
// against the real `minisign -V` on the same file and signature (the floor:
// the tool the maker signs with). Both in turn, several rounds; the medians
// are printed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "updater/minisign.hpp"

namespace {

constexpr std::size_t kSize = std::size_t{100} << 20;
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

// Bytes that do not compress and cost nothing to make: xorshift.
std::string installer_bytes() {
    std::string out(kSize, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < kSize; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (std::size_t b = 0; b < 8 && i + b < kSize; ++b) out[i + b] = static_cast<char>(x >> (8 * b));
    }
    return out;
}

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    test_support::TempFolder folder{"torvanel-verify-bench"};
    const std::string installer = installer_bytes();
    const auto file = folder / "torvanel-1.73.29";
    std::ofstream(file, std::ios::binary) << installer;
    test_fakes::MinisignKey key(folder.path(), "maker");
    const auto sig_file = key.sign_file(file, "torvanel 1.73.29");
    if (!key.made() || sig_file.empty()) {
        std::fprintf(stderr, "update_verify_bench: minisign could not make the key or the signature\n");
        return 1;
    }
    const std::string signature = base::encode_base64(read_all(sig_file));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);

    std::vector<double> ours, floor;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        auto pub = updater::minisign::read_public_key(key.pubkey_base64());
        auto sig = updater::minisign::read_signature(signature);
        bool ok = fd >= 0 && pub && sig && updater::minisign::verify_file(*pub, *sig, fd).has_value();
        auto mid = Clock::now();
        int status = test_fakes::run_program({"minisign", "-V", "-q", "-p", key.pubkey_file().string(), "-m",
                                              file.string(), "-x", sig_file.string()});
        auto end = Clock::now();
        if (!ok || status != 0) {
            std::fprintf(stderr, "update_verify_bench: verification failed (ours %d, minisign %d)\n", ok, status);
            return 1;
        }
        ours.push_back(std::chrono::duration<double, std::milli>(mid - start).count());
        floor.push_back(std::chrono::duration<double, std::milli>(end - mid).count());
    }
    ::close(fd);
    const double o = median_ms(ours), f = median_ms(floor);
    std::printf("verify 100 MiB installer file (prehashed minisign): ours %.1f ms, minisign -V %.1f ms, ratio %.2f\n", o, f,
                o / f);
    return 0;
}
