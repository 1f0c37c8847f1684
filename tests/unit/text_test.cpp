/*
 * Pins down how UTF-8 text is counted, cut, decoded, repaired and built, and how numbers and bytes
 * are written as text. Malformed input never fails here; it has a defined result in each function
 * that reads text. There are two rules for it: counting, cutting and decoding go byte by byte,
 * while lossy_text puts one replacement for a whole broken sequence. Code that mixes the two can't
 * expect their character counts to agree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace {

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// One table for counting and cutting: a stray byte, a cut-off sequence and
// a sequence that is no character (overlong, a surrogate) are each one
// character per byte that starts no well-formed sequence.
TEST(Text, CharactersAreCountedAndCutWhole) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string first2;
        std::string last2;
    };
    // In the cut-off row E6, 97 and "a" count as three, so the first two are the bytes E6 97 and
    // the last two are 97 and "a". Cuts may therefore return malformed text when the input was
    // malformed.
    const Case cases[] = {
        {"", 0, "", ""},
        {"a", 1, "a", "a"},
        {"abc", 3, "ab", "bc"},
        {"日本語", 3, "日本", "本語"},
        {"a😀b", 3, "a😀", "😀b"},
        {"sk_live_abcd", 12, "sk", "cd"},
        {"a\xFF" "b", 3, "a\xFF", "\xFF" "b"},            // a stray byte
        {"\xE6\x97" "a", 3, "\xE6\x97", "\x97" "a"},      // a cut-off character is two stray bytes
        {"\xC0\x80x", 3, "\xC0\x80", "\x80x"},            // overlong
        {"\xED\xA0\x80", 3, "\xED\xA0", "\xA0\x80"},      // a surrogate
        {"\x80\x80日", 3, "\x80\x80", "\x80日"},          // continuation bytes alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::char_count(c.text), c.count) << c.text;
        EXPECT_EQ(base::first_chars(c.text, 2), c.first2) << c.text;
        EXPECT_EQ(base::last_chars(c.text, 2), c.last2) << c.text;
        // Asking for more characters than there are gives the whole text, not an error.
        EXPECT_EQ(base::first_chars(c.text, c.count + 1), c.text) << c.text;
        EXPECT_EQ(base::last_chars(c.text, c.count), c.text) << c.text;
        EXPECT_EQ(base::first_chars(c.text, 0), "") << c.text;
        EXPECT_EQ(base::last_chars(c.text, 0), "") << c.text;
        // The character count itself is a valid index: its offset is the end of the text.
        EXPECT_EQ(base::char_offset(c.text, c.count), c.text.size()) << c.text;
    }
}

TEST(Text, NextCharDecodesAndReplacesWhatIsNoCharacter) {
    const std::string text = "aé日😀\xFF\xE6\x97";
    std::vector<char32_t> chars;
    std::vector<std::size_t> ends;
    // next_char moves i forward itself, so the loop has no step of its own. It ends only because
    // each call passes at least one byte, malformed ones included.
    for (std::size_t i = 0; i < text.size();) {
        chars.push_back(base::next_char(text, i));
        ends.push_back(i);
    }
    EXPECT_EQ(chars, (std::vector<char32_t>{U'a', U'é', U'日', U'😀', 0xFFFD, 0xFFFD, 0xFFFD}));
    // The steps are 1, 2, 3 and 4 bytes for the whole characters, then 1 for each of the three
    // bytes that form none.
    EXPECT_EQ(ends, (std::vector<std::size_t>{1, 3, 6, 10, 11, 12, 13}));
}

TEST(Text, CutsCountCharacters) {
    // あ takes three bytes, so this text has 1500 bytes but exactly 500 characters. It fits and
    // gets no ellipsis.
    EXPECT_EQ(base::truncate_with_ellipsis(repeated("あ", 500), 500), repeated("あ", 500));
    // The limit applies to the kept text only. The ellipsis comes on top, so the result has 501
    // characters.
    EXPECT_EQ(base::truncate_with_ellipsis(repeated("あ", 501), 500), repeated("あ", 500) + "…");
    EXPECT_EQ(base::truncate_with_ellipsis("abc", 2), "ab…");
    // Zero characters fit a limit of zero, so nothing is cut and no ellipsis is added.
    EXPECT_EQ(base::truncate_with_ellipsis("", 0), "");
    EXPECT_EQ(base::first_chars("a😀b", 2), "a😀");
}

TEST(Text, LossyTextReplacesEachIllFormedSequence) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // E6 97 is the right start of a three-byte character and becomes one U+FFFD, where next_char
    // gives two. C0 can't start any character, so C0 and 80 are replaced one by one.
    const Case cases[] = {
        {"", ""},
        {"記録.md", "記録.md"},
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"a\xE6\x97" "b", "a\uFFFD" "b"},  // one sequence that goes wrong after two bytes
        {"a\xE6\x97", "a\uFFFD"},          // cut off by the end
        {"\xC0\x80", "\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::lossy_text(c.bytes), c.text) << c.bytes;
        // The repaired text must itself be valid UTF-8, whatever went in.
        EXPECT_TRUE(base::is_valid_utf8(base::lossy_text(c.bytes))) << c.bytes;
    }
}

TEST(Text, ThousandsSeparated) {
    struct Case {
        std::int64_t value;
        const char* thousands;
    };
    // Groups are counted from the right: 100000 has two full groups and so one comma, with none in
    // front. The magnitude of the smallest value is one more than the largest value can hold.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {-1, "-1"},
        {-999, "-999"},
        {-1000, "-1,000"},
        {-1234567, "-1,234,567"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::format_thousands(c.value), c.thousands) << c.value;
}

TEST(Text, ReverseCharsKeepsEachCharacterWhole) {
    struct Case {
        std::string text;
        std::string reversed;
    };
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

TEST(Text, PushCharsUtf8) {
    struct Case {
        char32_t c;
        std::string bytes;
    };
    // 0x3042 splits into the bits 0011, 000001 and 000010, which go into E3, 81 and 82. The last
    // two rows lie outside the valid characters and still append something, so the output doesn't
    // silently lose a position.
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
        std::string out = "x";
        base::push_chars_utf8(out, std::u32string_view(&c.c, 1));
        EXPECT_EQ(out, "x" + c.bytes) << static_cast<std::uint32_t>(c.c);
    }
    std::string out = "前";
    base::push_chars_utf8(out, U"の日a");
    EXPECT_EQ(out, "前の日a");
    // Empty input leaves the text as it was.
    base::push_chars_utf8(out, U"");
    EXPECT_EQ(out, "前の日a");
}

TEST(Text, PushHexBytes) {
    const std::vector<unsigned char> bytes{0x00, 0x0F, 0xAB, 0xFF, 0x10};
    struct Case {
        std::size_t count;
        const char* hex;
    };
    // Zero bytes are written as "00" and do not end the output, since the length comes from the
    // vector and the count.
    const Case cases[] = {
        {0, ""}, {1, "00"}, {3, "000fab"}, {5, "000fabff10"}, {6, "000fabff10"}, {100, "000fabff10"},
    };
    for (const auto& c : cases) {
        std::string out = "u_";
        base::push_hex_bytes(out, bytes, c.count);
        EXPECT_EQ(out, std::string("u_") + c.hex) << c.count;
    }
    std::string out;
    // With no bytes to read, a count of 4 must not read or pad anything.
    base::push_hex_bytes(out, {}, 4);
    EXPECT_EQ(out, "");
}

}  // namespace
