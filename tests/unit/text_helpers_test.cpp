/*
 * Checks small helpers for numbers, dates, text, bytes and folder listings, largely through tables
 * whose rows are run by one loop and printed on failure. Odd input is part of the contract here:
 * malformed UTF-8, missing keys and counts past the end have fixed results. The time formatting
 * test changes the time zone of the whole process, so it has a fixture that puts the old one back.
 * The folder walk works on real entries in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/text_helpers.hpp"
#include "temp_folder.hpp"

using namespace base;

namespace {

TEST(TextHelpers, NumberTexts) {
    struct Case {
        std::int64_t value;
        const char* plain;
        const char* thousands;
    };
    // The rows sit around the points where a comma appears, with both signs, so "-999" must not
    // become "-,999". The smallest value has no positive counterpart in 64 bits, so simply
    // negating it would overflow.
    const Case cases[] = {
        {0, "0", "0"},
        {7, "7", "7"},
        {999, "999", "999"},
        {1000, "1000", "1,000"},
        {100000, "100000", "100,000"},
        {1234567, "1234567", "1,234,567"},
        {-1, "-1", "-1"},
        {-999, "-999", "-999"},
        {-1000, "-1000", "-1,000"},
        {-1234567, "-1234567", "-1,234,567"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807", "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808", "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::format_i64(c.value), c.plain) << c.value;
        EXPECT_EQ(base::format_thousands(c.value), c.thousands) << c.value;
    }
}

TEST(TextHelpers, ReverseCharsKeepsEachCharacterWhole) {
    struct Case {
        std::string text;
        std::string reversed;
    };
    // The order of characters is turned round but the bytes inside each one are not: in the
    // four-byte row only x and y change places.
    const Case cases[] = {
        {"", ""},
        {"a", "a"},
        {"abc", "cba"},
        {"日本語", "語本日"},
        {"a日b", "b日a"},
        {"x\xF0\x9F\x98\x80y", "y\xF0\x9F\x98\x80x"},  // four-byte character
        {"e\xCC\x81", "\xCC\x81" "e"},              // a combining mark is its own scalar value
        {"a\xFF" "b", "b\xFF" "a"},                    // a stray byte stays, as one character
        {"\xE6\x97" "a", "a\x97\xE6"},                 // a cut-off character is two stray bytes
    };
    for (const auto& c : cases) EXPECT_EQ(base::reverse_chars(c.text), c.reversed) << c.text;
}

TEST(TextHelpers, DateMonthNumber) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> month;
    };
    // The month is read from bytes 5 and 6, and both ends of that pair must be character
    // boundaries. In "20250401" those bytes are "4" and "0", which gives 40. A minus sign is
    // refused although a plus sign is taken.
    const Case cases[] = {
        {"2025-04-01", 4},
        {"2025-12-31", 12},
        {"2025-+4", 4},             // "+" and one digit
        {"2025-04", 4},             // position 7 may be the end
        {"2025-13-01", 13},         // not refused here
        {"2025-00-01", 0},
        {"20250401", 40},           // the separators are not looked at
        {"2025-4-1", std::nullopt}, // second byte not a digit
        {"2025-1", std::nullopt},   // too short
        {"", std::nullopt},
        {"2025--4-01", std::nullopt},
        {"2025-+-01", std::nullopt},
        {"2025- 4-01", std::nullopt},
        {"2025-4+-01", std::nullopt},
        {"2025-0\xE6\x97\xA5", std::nullopt},  // position 7 inside a character
        {"2025-04\xE6\x97\xA5", 4},            // position 7 starts a character
        {"\xE5\xB9\xB4\xE6\x9C\x88-04", std::nullopt},  // position 5 inside a character
        {"2025-\xC3\xA9-01", std::nullopt},   // a two-byte character at 5 and 6
        {"２０２５-04", std::nullopt},        // full-width digits move the bytes
    };
    for (const auto& c : cases) EXPECT_EQ(base::date_month_number(c.text), c.month) << c.text;
}

TEST(TextHelpers, PairAmountOrZero) {
    // The key is the pair of month and bumon in that order. One amount is stored as 0, to be
    // compared with pairs that are not there.
    const base::MonthBumonAmounts amounts{
        {{"2025-04", "sales"}, 1200},
        {{"2025-04", "fixed"}, -300},
        {{"2025-05", "sales"}, 0},
        {{"2025-05", "固定"}, 77},
    };
    struct Case {
        const char* month;
        const char* bumon;
        std::int64_t amount;
    };
    // A stored 0 and a missing pair give the same answer, so a caller can't tell them apart.
    // Swapped parts and another letter case count as missing.
    const Case cases[] = {
        {"2025-04", "sales", 1200}, {"2025-04", "fixed", -300}, {"2025-05", "sales", 0},
        {"2025-05", "固定", 77},    {"2025-05", "fixed", 0},    {"2025-06", "sales", 0},
        {"sales", "2025-04", 0},    {"2025-04", "Sales", 0},    {"", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(base::pair_amount_or_zero(amounts, c.month, c.bumon), c.amount) << c.month << c.bumon;
    EXPECT_EQ(base::pair_amount_or_zero({}, "2025-04", "sales"), 0);
}

TEST(TextHelpers, PushCharsUtf8) {
    struct Case {
        char32_t c;
        std::string bytes;
    };
    // Most rows are the last or first value of an encoded length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000. For 0xE9 the upper bits 00011 go into C3 and the lower 101001 into A9.
    // Values that are no character become U+FFFD, bytes EF BF BD.
    const Case cases[] = {
        {U'\0', std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x3042, "\xE3\x81\x82"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},  // surrogates are no characters
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // The text starts non-empty to show that the helper appends and does not overwrite.
        std::string out = "x";
        // The length is given explicitly, since a view made from the pointer alone would need a
        // terminator and would see U'\0' as empty.
        base::push_chars_utf8(out, std::u32string_view(&c.c, 1));
        EXPECT_EQ(out, "x" + c.bytes) << static_cast<std::uint32_t>(c.c);
    }
    std::string out = "前";
    base::push_chars_utf8(out, U"の日a");
    EXPECT_EQ(out, "前の日a");
    base::push_chars_utf8(out, U"");
    EXPECT_EQ(out, "前の日a");
}

// Saves TZ before each test and restores it afterwards. The variable belongs to the process, so a
// zone left behind would shift local times in tests that run later.
class TextHelpersLocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    // An unset TZ is removed again, not set to an empty text, which the C library treats
    // differently. tzset makes the library take up the restored value.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    static void use_zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Empty means that TZ was not set when the test began.
    std::optional<std::string> saved_;
};

TEST_F(TextHelpersLocalTime, FormatToString) {
    // 2025-12-31T15:04:05Z, which is already the new year in Tokyo.
    auto at = std::chrono::sys_days{std::chrono::year{2025} / 12 / 31} + std::chrono::hours{15} +
              std::chrono::minutes{4} + std::chrono::seconds{5} + std::chrono::milliseconds{999};
    use_zone("Asia/Tokyo");
    // 15:04:05 plus nine hours is 00:04:05 on the next day. The 999 milliseconds are cut off, not
    // rounded up to second 06.
    EXPECT_EQ(base::format_to_string(at, "%Y-%m-%d %H:%M:%S"), "2026-01-01 00:04:05");
    EXPECT_EQ(base::format_to_string(at, "索引 %H時%M分"), "索引 00時04分");
    // strftime returns 0 both for an empty result and for a buffer that is too small, so a
    // formatter built on it has to keep the two apart. This row and the long pattern below cover
    // both ends.
    EXPECT_EQ(base::format_to_string(at, ""), "");
    EXPECT_EQ(base::format_to_string(at, "%%"), "%");
    std::string long_pattern;
    for (int i = 0; i < 100; ++i) long_pattern += "%Y-%m-%d ";
    // Each repeat gives ten characters of date and one space, so 100 repeats make 1100 bytes.
    EXPECT_EQ(base::format_to_string(at, long_pattern).size(), 100u * 11);
    // The same instant again, to show that the zone is looked up at each call and not kept from
    // Tokyo.
    use_zone("UTC");
    EXPECT_EQ(base::format_to_string(at, "%Y-%m-%d %H:%M:%S"), "2025-12-31 15:04:05");
}

TEST(TextHelpers, NextReadableDirEntryWalksEveryEntryOnce) {
    namespace fs = std::filesystem;
    test_support::TempFolder folder("text_helpers_walk");
    const fs::path& root = folder.path();
    fs::create_directories(root / "sub");
    for (const char* name : {"a.md", "記録.txt"}) std::ofstream(root / name) << "x";
    // The link's target does not exist. Following it would fail, yet the entry itself must be
    // listed.
    fs::create_symlink(root / "missing", root / "dangling");

    fs::directory_iterator listing(root);
    // A set, because the order of a directory listing is unspecified.
    std::set<std::string> names;
    while (auto entry = base::next_readable_dir_entry(listing)) names.insert(entry->path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.md", "dangling", "sub", "記録.txt"}));
    // Asking again after the end must keep giving nothing; advancing an iterator that is already
    // at its end is undefined.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(base::next_readable_dir_entry(listing));

    fs::directory_iterator empty(root / "sub");
    EXPECT_FALSE(base::next_readable_dir_entry(empty));
    EXPECT_FALSE(base::next_readable_dir_entry(empty));
    // A default-constructed directory_iterator is the end iterator, so there is no folder behind
    // it.
    fs::directory_iterator ended;
    EXPECT_FALSE(base::next_readable_dir_entry(ended));
}

TEST(TextHelpers, TextContains) {
    struct Case {
        const char* needle;
        const char* text;
        bool contained;
    };
    // The needle comes first, then the text. An empty needle is found in each text, even an empty
    // one. あ is E3 81 82, so its middle byte alone is a match.
    const Case cases[] = {
        {"", "", true},
        {"", "abc", true},
        {"insufficient_permissions", R"({"error":"insufficient_permissions"})", true},
        {"Insufficient", "insufficient_permissions", false},  // no case folding
        {"abc", "ab", false},
        {"abc", "abc", true},
        {"重複", "メールが重複しています", true},
        {"\x81", "あ", true},  // bytes, not characters
        {"x", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::text_contains(c.needle, c.text), c.contained) << c.needle << " in " << c.text;
}

TEST(TextHelpers, PushHexBytes) {
    const std::vector<unsigned char> bytes{0x00, 0x0F, 0xAB, 0xFF, 0x10};
    struct Case {
        std::size_t count;
        const char* hex;
    };
    // The count is an upper limit: 6 and 100 stop after the five bytes there are. Each byte gives
    // two lower-case digits, so 0x0F is "0f".
    const Case cases[] = {
        {0, ""}, {1, "00"}, {3, "000fab"}, {5, "000fabff10"}, {6, "000fabff10"}, {100, "000fabff10"},
    };
    for (const auto& c : cases) {
        std::string out = "u_";
        base::push_hex_bytes(out, bytes, c.count);
        EXPECT_EQ(out, std::string("u_") + c.hex) << c.count;
    }
    std::string out;
    base::push_hex_bytes(out, {}, 4);
    EXPECT_EQ(out, "");
}

}  // namespace
