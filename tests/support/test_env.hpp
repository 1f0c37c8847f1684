// Small helpers the unit tests share: an environment variable set for the
// life of an object, a fresh folder, and whole-file reads and writes.
#pragma once

#include "temp_folder.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// Sets (or, with nullptr, unsets) a variable; the old value comes back when
// the object goes. TZ changes take effect at once.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    EnvVar(const char* name, const std::optional<std::string>& value)
        : EnvVar(name, value ? value->c_str() : nullptr) {}
    ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

    void set(const char* value) {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The shared temporary-folder fixture under the name the older tests use.
using TempDir = test_support::TempFolder;

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// spit(), its folders made first.
inline void spit_into(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    spit(p, text);
}

// `piece` written `n` times over.
inline std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace test_support
