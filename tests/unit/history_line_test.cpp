// A history line kept in part: the texts it cuts, the lines it gives up,
// and the UTF-8 check over pieces, shown with small bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "knowledge/history_line.hpp"

using knowledge::HistoryLine;
using Outcome = HistoryLine::Outcome;

namespace {

struct Kept {
    Outcome outcome;
    std::string line;
};

// The line handed over in pieces of `piece` bytes.
Kept keep(const std::string& bytes, std::size_t kept_text, std::size_t max_line, std::size_t piece = 3) {
    HistoryLine line(kept_text, max_line);
    for (std::size_t at = 0; at < bytes.size(); at += piece) line.take(std::string_view(bytes).substr(at, piece));
    Kept out;
    out.outcome = line.finish(out.line);
    return out;
}

TEST(HistoryLine, LongTextsKeepTheirBeginningAndTheLineStaysJson) {
    struct Case {
        std::string given, kept;
    };
    const Case cases[] = {
        {R"({"a":"short"})", R"({"a":"short"})"},
        {R"({"a":"0123456789abcdef","b":1})", R"({"a":"01234567","b":1})"},
        // a key is a text like any other
        {R"({"0123456789":"x"})", R"({"01234567":"x"})"},
        // never inside a character: the third one is whole
        {R"({"a":"あいうえお"})", R"({"a":"あいう"})"},
        // nor inside an escape, nor between the two halves of a pair
        {R"({"a":"0123456\u3042\u3044xyz"})", R"({"a":"0123456\u3042\u3044"})"},
        {R"({"a":"0123456\ud83d\ude00xyz"})", R"({"a":"0123456\ud83d\ude00"})"},
        {R"({"a":"01234567\"89"})", R"({"a":"01234567\""})"},
        // a text of escapes alone is kept whole
        {R"({"a":"\u3042\u3044\u3046\u3048"})", R"({"a":"\u3042\u3044\u3046\u3048"})"},
        // several long texts, each cut
        {R"(["aaaaaaaaaaaa","bbbbbbbbbbbb"])", R"(["aaaaaaaa","bbbbbbbb"])"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {1u, 3u, 100u}) {
            Kept got = keep(c.given, 8, 1000, piece);
            EXPECT_EQ(got.outcome, Outcome::Kept) << c.given;
            EXPECT_EQ(got.line, c.kept) << c.given << " in pieces of " << piece;
            EXPECT_TRUE(base::parse_json_value(got.line)) << got.line;
        }
    }
}

TEST(HistoryLine, WhatIsNoJsonWholeIsNoJsonKept) {
    const std::string faulty[] = {
        "{\"a\":\"0123456789\\q\"}",      // no such escape, in the part cut off
        "{\"a\":\"0123456789\\u12g4\"}",  // no hex digit
        "{\"a\":\"0123456789\tx\"}",      // a raw control character
        "{\"a\":\"0123456789",            // the text never ends
    };
    for (const auto& given : faulty) {
        ASSERT_FALSE(base::parse_json_value(given)) << given;
        Kept got = keep(given, 8, 1000);
        EXPECT_EQ(got.outcome, Outcome::Kept) << given;
        EXPECT_FALSE(base::parse_json_value(got.line)) << given << " kept as " << got.line;
    }
}

TEST(HistoryLine, ALineThatStaysLongIsGivenUpAndTheNextIsReadAgain) {
    HistoryLine line(8, 64);
    std::string numbers = "[";
    for (int i = 0; i < 100; ++i) numbers += "1,";
    line.take(numbers);
    line.take("1]");
    std::string text = "left over";
    EXPECT_EQ(line.finish(text), Outcome::TooLong);
    EXPECT_EQ(text, "");
    line.take(R"({"a":"0123456789"})");
    EXPECT_EQ(line.finish(text), Outcome::Kept);
    EXPECT_EQ(text, R"({"a":"01234567"})");
    // Exactly at the bound is still kept.
    line.take(std::string(64, ' '));
    EXPECT_EQ(line.finish(text), Outcome::Kept);
}

TEST(HistoryLine, EveryByteIsCheckedAsUtf8KeptOrNot) {
    // in the part of a text cut off, and in a line given up
    EXPECT_EQ(keep("{\"a\":\"0123456789\xff\"}", 8, 1000).outcome, Outcome::Broken);
    EXPECT_EQ(keep(std::string(100, ' ') + "\xed\xa0\x80", 8, 64).outcome, Outcome::Broken);
    // a line ending inside a character
    EXPECT_EQ(keep("{\"a\":\"\xe3\x81", 8, 1000).outcome, Outcome::Broken);
    // the line after a broken one starts clean
    HistoryLine line(8, 1000);
    std::string text;
    line.take("\xe3");
    EXPECT_EQ(line.finish(text), Outcome::Broken);
    line.take("\x81\x82");
    EXPECT_EQ(line.finish(text), Outcome::Broken);
    line.take("ok");
    EXPECT_EQ(line.finish(text), Outcome::Kept);
    EXPECT_EQ(text, "ok");
}

TEST(Utf8Stream, ASequenceSplitAnywhereBetweenPieces) {
    const std::string valid = "aé𝄞あ\u3000z";
    const std::string invalid[] = {"a\xc0\xaf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe3\x81", "\x80"};
    auto whole_in_three = [](const std::string& text, std::size_t i, std::size_t j) {
        base::Utf8Stream s;
        s.take(std::string_view(text).substr(0, i));
        s.take(std::string_view(text).substr(i, j - i));
        s.take(std::string_view(text).substr(j));
        return s.finish();
    };
    for (std::size_t i = 0; i <= valid.size(); ++i)
        for (std::size_t j = i; j <= valid.size(); ++j) EXPECT_TRUE(whole_in_three(valid, i, j)) << i << "," << j;
    for (const auto& bad : invalid)
        for (std::size_t i = 0; i <= bad.size(); ++i)
            for (std::size_t j = i; j <= bad.size(); ++j) EXPECT_FALSE(whole_in_three(bad, i, j)) << bad << i << j;
}

}  // namespace
