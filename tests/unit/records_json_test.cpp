/*
 * Pins how Json values become text and how text becomes Json values. The writer tests compare
 * write_json with fixed strings; the reader tests compare kinds, values and error texts with their
 * line and column. The generator long_texts_with_faults feeds two further comparisons:
 * check_json_text against parse_json_value, and the reader over checked text against the full one.
 * Two last tests hold writer and reader against nlohmann's library. The tests share no state and
 * need no order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"

using base::Json;
using base::JsonArray;
using base::JsonFields;
using base::JsonObject;
using base::parse_json_value;
using base::write_json;

namespace {

struct WriteCase {
    Json value;
    std::string text;
};

TEST(JsonWriter, NumberAndTextForms) {
    // A double keeps a mark of its kind: 12.0 is written with ".0", so it reads back as a double
    // and not as an integer. Plain digits still serve at 1e15 and 0.00001; at 1e16 and 1e-6 the
    // exponent form takes over. JSON has no NaN or infinity, so these become null.
    const WriteCase cases[] = {
        {Json(12.0), "12.0"},
        {Json(0.0), "0.0"},
        {Json(-0.0), "-0.0"},
        {Json(12.5), "12.5"},
        {Json(1e15), "1000000000000000.0"},
        {Json(1e16), "1e16"},
        {Json(1.5e16), "1.5e16"},
        {Json(0.001), "0.001"},
        {Json(0.00001), "0.00001"},
        {Json(0.000001), "1e-6"},
        {Json(1.5e-7), "1.5e-7"},
        {Json(-2.25e-9), "-2.25e-9"},
        {Json(0.1 + 0.2), "0.30000000000000004"},
        {Json(123456.789), "123456.789"},
        {Json(std::nan("")), "null"},
        {Json(std::numeric_limits<double>::infinity()), "null"},
        {Json(-std::numeric_limits<double>::infinity()), "null"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(0), "0"},
        {Json(-1), "-1"},
        {Json(true), "true"},
        {Json(nullptr), "null"},
        {Json("\x1f\"/\xc3\xa9"), "\"\\u001f\\\"/\xc3\xa9\""},
        {Json("\b\t\n\f\r\\\x7f"), "\"\\b\\t\\n\\f\\r\\\\\x7f\""},
        {Json(JsonArray{}), "[]"},
        {Json(JsonObject{}), "{}"},
        {Json(JsonArray{Json(1), Json("a"), Json(nullptr)}), "[1,\"a\",null]"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_json(c.value), c.text) << c.text;
}

TEST(JsonWriter, GenericObjectsSortByBytesRecordsKeepTheirOrder) {
    // The expected order follows byte values: "B" (0x42) comes before "a" (0x61), and "amount"
    // before "amount_jpy" because a prefix sorts first.
    JsonObject obj;
    obj["b"] = 1;
    obj["a"] = 2;
    obj["B"] = 3;
    obj["amount_jpy"] = 4;
    obj["amount"] = 5;
    obj["\xe3\x81\x82"] = 6;  // non-ASCII sorts after ASCII by its bytes
    obj["a"] = 7;             // a repeated key replaces the value
    EXPECT_EQ(write_json(obj), R"({"B":3,"a":7,"amount":5,"amount_jpy":4,"b":1,"あ":6})");

    Json record = JsonFields{{"z", 1}, {"a", nullptr}, {"m", JsonFields{{"y", 2}, {"b", 3}}}};
    EXPECT_EQ(write_json(record), R"({"z":1,"a":null,"m":{"y":2,"b":3}})");
    // A record turned into a generic value loses its field order, nested ones too.
    EXPECT_EQ(write_json(base::to_generic(record)), R"({"a":null,"m":{"b":3,"y":2},"z":1})");
}

TEST(JsonValue, MembersAreFoundInObjectsAndRecordsAlike) {
    const Json object = JsonObject{{"b", 2}, {"a", 1}};
    const Json record = JsonFields{{"b", 2}, {"a", 1}};
    for (const Json* v : {&object, &record}) {
        ASSERT_NE(v->find("a"), nullptr);
        EXPECT_EQ(*v->find("a"), Json(1));
        EXPECT_EQ(v->find("c"), nullptr);
    }
    // A value without members, here an array and a string, may be searched too: it answers null,
    // as for a missing key.
    EXPECT_EQ(Json(JsonArray{1}).find("a"), nullptr);
    EXPECT_EQ(Json("a").find("a"), nullptr);
}

TEST(JsonWriter, ShortestFormReadsBackExactly) {
    // Doubles across the whole range survive a round trip through the text.
    double values[] = {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1.0 / 3, 9007199254740993.0,
                       123e-20, 4.35, 99999999999999.99, 1e21, 1e-5, 9.999999999999999e15};
    // The kind is checked first, because std::get<double> throws on an integer. The literal
    // 9007199254740993.0 is 2^53 + 1, which a double cannot hold; it becomes 9007199254740992, a
    // whole number that must still be written so that it reads as a double.
    for (double d : values) {
        auto text = write_json(Json(d));
        auto back = parse_json_value(text);
        ASSERT_TRUE(back) << text;
        ASSERT_TRUE(back->is_double()) << text;
        EXPECT_EQ(std::get<double>(back->value), d) << text;
    }
}

TEST(JsonReader, IntegersNegativesAndFloatsAreClassed) {
    struct Case {
        const char* text;
        const char* kind;  // u64, i64, double
    };
    // A non-negative integer is u64 up to 2^64 - 1, a negative one i64 down to -2^63; one step
    // past either end gives a double, not an error. A fraction or exponent makes a double even of
    // a whole value such as 1e3.
    const Case cases[] = {
        {"0", "u64"},
        {"5", "u64"},
        {"18446744073709551615", "u64"},
        {"18446744073709551616", "double"},
        {"-1", "i64"},
        {"-9223372036854775808", "i64"},
        {"-9223372036854775809", "double"},
        {"5.0", "double"},
        {"1e3", "double"},
        {"-0.5", "double"},
        {"1E-2", "double"},
    };
    for (const auto& c : cases) {
        auto v = parse_json_value(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        std::string kind = v->is_u64() ? "u64" : v->is_i64() ? "i64" : v->is_double() ? "double" : "other";
        EXPECT_EQ(kind, c.kind) << c.text;
    }
    // The kind alone would not show a lost digit: passed through a double, 18446744073709551615
    // would round up to 2^64. The two limits are therefore compared as exact integers.
    EXPECT_EQ(std::get<std::uint64_t>(parse_json_value("18446744073709551615")->value),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(std::get<std::int64_t>(parse_json_value("-9223372036854775808")->value),
              std::numeric_limits<std::int64_t>::min());
}

TEST(JsonReader, AcceptsAndRefusesWithPlaces) {
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    // Columns start at 1: in {"a" 1} the unexpected 1 is the sixth byte. When the text ends too
    // early, the column is that of the last byte read, so "[" gives 1 and an empty text 0. A
    // newline starts the count again.
    const Case cases[] = {
        {"[1] \n", ""},
        {" \t\r\n{\"a\":[true,false,null]}", ""},
        {"[1]x", "trailing characters at line 1 column 4"},
        {"[1]\n  x", "trailing characters at line 2 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"01", "trailing characters at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto v = parse_json_value(c.text);
        // A text that is wrongly accepted is compared as the word "accepted", since an expected
        // that holds a value has no error to read.
        if (c.error.empty())
            EXPECT_TRUE(v) << c.text << ": " << v.error();
        else
            EXPECT_EQ(v ? std::string("accepted") : v.error(), c.error) << c.text;
    }
}

TEST(JsonReader, NestingStopsAt127Levels) {
    auto nested = [](int depth, char open, char close, const char* inner) {
        return std::string(static_cast<std::size_t>(depth), open) + inner + std::string(static_cast<std::size_t>(depth), close);
    };
    // 127 open brackets are still accepted; the 128th is refused where it stands, at column 128.
    EXPECT_TRUE(parse_json_value(nested(127, '[', ']', "")));
    auto deep = parse_json_value(nested(128, '[', ']', ""));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");

    // Objects and arrays share one count: 127 nested objects pass, and the same text inside one
    // array is refused.
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"k\":";
    objects += "1" + std::string(127, '}');
    EXPECT_TRUE(parse_json_value(objects));
    EXPECT_FALSE(parse_json_value("[" + objects + "]"));
}

TEST(JsonReader, StringsEscapesAndRepeatedKeys) {
    // The escapes d83d and de00 are halves of one character: 0x10000 + 0x3d * 0x400 + 0x200 is
    // U+1F600, four bytes in UTF-8. Either half alone is refused.
    auto v = parse_json_value(R"({"k":"a\u00e9\ud83d\ude00\/\n","k2":1,"k2":2})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->find("k")->as_string(), "a\xc3\xa9\xf0\x9f\x98\x80/\n");
    EXPECT_EQ(*v->find("k2"), Json(2));  // the later value wins
    EXPECT_FALSE(parse_json_value(R"("\ud83d")"));
    EXPECT_FALSE(parse_json_value(R"("\ude00")"));
}

// Both overloads turn success into "ok", so a check, which yields no value, can be compared with a
// read, which yields one.
std::string outcome(const std::expected<void, std::string>& r) { return r ? "ok" : r.error(); }
std::string outcome(const std::expected<Json, std::string>& r) { return r ? "ok" : r.error(); }

// Long arrays of numbers and long strings, each with one fault (or none) at
// every place: the stretches the checker passes whole (eight bytes at a
// time, runs of plain bytes) start and end anywhere against the fault.
std::vector<std::string> long_texts_with_faults() {
    std::vector<std::string> texts;
    // Valid and invalid elements are mixed. The 25-digit integer is past u64 and reads as a
    // double; 2 followed by 400 zeros is past the range of a double too.
    const std::string elements[] = {"0", "255", "7", "01", "1.5", "-1", "1e2", "", " 5", "x", "null", "\"1\"",
                                    "123456789012345678", "1234567890123456789012345", "2" + std::string(400, '0')};
    for (std::size_t at = 0; at < 40; ++at)
        for (const auto& odd : elements) {
            std::string t = "[";
            // The other elements are 0, 7, 14 and so on modulo 256, one to three digits long, so
            // the commas do not fall at a fixed step.
            for (std::size_t i = 0; i < 40; ++i) t += (i ? "," : "") + (i == at ? odd : std::to_string(i * 7 % 256));
            texts.push_back(t + "]");
            texts.push_back(t);          // never closed
            texts.push_back(t + ",]");   // a trailing comma
        }
    const char* pieces[] = {"\x01", "\xff", "\xe3\x81", "\xed\xa0\x80", "\\q", "\\u12", "\\ud83d", "\"",
                            "\\n", "\\\"", "\xc3\xa9", "\xf0\x9f\x98\x80", "\t", "/"};
    const std::string plain = "2025-01-15,売上の記録 (税込) 12,345円 ";
    // The place counts bytes, not characters, so a piece can land inside a multi-byte character of
    // plain, where even "/" makes a UTF-8 fault.
    for (std::size_t at = 0; at < plain.size() + 3; ++at)
        for (const char* odd : pieces) {
            std::string body = plain + plain;
            body.insert(std::min(at, body.size()), odd);
            texts.push_back("[\"" + body + "\"]");
            texts.push_back("\"" + body);  // never closed
        }
    return texts;
}

// The check of a whole text (the transport's, before any command runs)
// refuses exactly what reading refuses, with the same text and place.
TEST(JsonReader, CheckingRefusesWhatReadingRefuses) {
    std::vector<std::string> texts = long_texts_with_faults();
    for (const char* t : {"[1]x", "[1,]", "{\"a\" 1}", "{1:2}", "[1 2]", "\"\\q\"", "1e400", "[", "nul", "01", "",
                          "{\"a\":[1,{\"b\":\"\xff\"}]}", "[-]", "{\"a\":1,}"})
        texts.push_back(t);
    std::string deep(128, '[');
    texts.push_back(deep + std::string(128, ']'));
    for (const auto& t : texts) EXPECT_EQ(outcome(base::check_json_text(t)), outcome(parse_json_value(t))) << t;
}

// A reader over checked text skips the UTF-8 and control-character checks
// of its strings; what it reads is what the full reader reads.
TEST(JsonReader, CheckedTextReadsAsTheFullReaderDoes) {
    for (const auto& t : long_texts_with_faults()) {
        auto full = parse_json_value(t);
        // Checked text is a precondition of the second reader, so texts the full reader refuses
        // are passed over.
        if (!full) continue;
        base::JsonTextReader checked(base::CheckedJsonText{t});
        auto v = checked.value();
        ASSERT_TRUE(v) << t;
        EXPECT_EQ(*v, *full) << t;
    }
}

// The writer's runs of plain bytes and its escapes, against a library writer.
TEST(JsonWriter, LongTextsAgreeWithALibraryWriter) {
    const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "\x1f", "\x7f", "/", "\xe3\x81\x82", "\b\f\r\t", "12345678"};
    for (std::size_t n = 0; n < 400; ++n) {
        std::string text;
        // The pieces are picked by a fixed rule, so each run tests the same texts: n = 2 takes
        // indexes 14 % 11 = 3 and 15 % 11 = 4, a newline and 0x01. A multiple of 37 gives the
        // empty text.
        for (std::size_t i = 0; i < n % 37; ++i) text += pieces[(n * 7 + i * i) % std::size(pieces)];
        EXPECT_EQ(write_json(Json(text)), nlohmann::json(text).dump()) << text;
    }
}

// nlohmann's reader agrees with ours on what is JSON at all.
TEST(JsonReader, AgreesWithALibraryReaderOnValidity) {
    const char* texts[] = {"{}", "[]", "[1,2,3]", "{\"a\":{\"b\":[null]}}", "-0", "-", "+1", ".5", "1.", "1.e3",
                           "1e", "0x10", "[01]", "\"\\u12\"", "tru", "true false", "{\"a\":1,}", "[,1]",
                           "\"\t\"", "\"\xe3\x81\x82\"", "\"\xe3\x81\"", "\"\xed\xa0\x80\"", "  7  ", "{\"a\"}",
                           "[\"\\u0000\"]", "1E+2", "-01", "[-]", "{\"\":\"\"}", "nulls"};
    for (const char* t : texts) {
        // Only the verdicts are compared, not the values read; accept reports invalid text as
        // false without throwing.
        bool ours = parse_json_value(t).has_value();
        bool theirs = nlohmann::json::accept(t);
        EXPECT_EQ(ours, theirs) << t;
    }
}

}  // namespace
