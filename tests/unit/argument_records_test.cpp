/*
 * Checks how JSON becomes typed records, down to the exact wording of each error. There are two
 * routes: parse() builds a JSON value that read_record or read_value converts, while
 * read_record_text takes a JsonTextReader and converts straight from the text, adding line and
 * column to its errors. outcome() reduces either result to one string, so the tables of cases can
 * list success and failure alike. The last tests apply the text route to byte arrays, short and
 * then long.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "advisor/decision_input.hpp"
#include "knowledge/aidoku_folder.hpp"
#include "money/mapping_row.hpp"
#include "sales/origin_month.hpp"
#include "base/json_read.hpp"
#include "base/record_fields.hpp"

using namespace base;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Text that does not
// parse marks the test as failed and then goes on as a default Json.
base::Json parse(const std::string& text) {
    auto v = base::parse_json_value(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : base::Json();
}

// Works for any result that tests as true on success and has error() otherwise. Returning
// std::string makes the comparison with a const char* compare the text, not the pointers.
template <class R>
std::string outcome(const R& r) {
    return r ? "ok" : r.error();
}

TEST(ArgumentRecords, MappingRowReadings) {
    struct Case {
        const char* json;
        const char* expected;  // "ok" or the error text
    };
    // An object may carry unknown keys, however deep, and may leave out optional fields, but key
    // case counts: "Kind" is unknown, so kind is missing. An array must hold exactly five elements
    // in the declared order. A wrong type met while reading wins over a missing field, as
    // {"kind":1} shows, and of several missing fields the first declared is named.
    const Case cases[] = {
        {R"({"account_name":"給料","kind":"human"})", "ok"},
        {R"({"account_name":"給料","kind":"human","sub_account_name":null,"extra":{"deep":[1,{"x":2}]}})", "ok"},
        {R"({"account_id":123,"account_name":"a","kind":"fixed"})", "invalid type: integer `123`, expected a string"},
        {R"(["1","a",null,null,"fixed"])", "ok"},
        {R"(["1","a",null,null])", "invalid length 4, expected struct MappingRow with 5 elements"},
        {R"(["1","a",null,null,"fixed","x"])", "invalid length 6, expected fewer elements in array"},
        {R"(null)", "invalid type: null, expected struct MappingRow"},
        {R"("text")", "invalid type: string \"text\", expected struct MappingRow"},
        {R"({"account_name":"a","Kind":"fixed"})", "missing field `kind`"},
        {R"({"kind":1})", "invalid type: integer `1`, expected a string"},
        {R"({})", "missing field `account_name`"},
        {R"([null,1,null,null,"x"])", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(base::read_record<money::MappingRow>(parse(c.json))), c.expected) << c.json;

    auto row = base::read_record<money::MappingRow>(parse(R"({"account_name":"給料","kind":"human","sub_account_name":null})"));
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, (money::MappingRow{std::nullopt, "給料", std::nullopt, std::nullopt, "human"}));
    // Writing follows the declared order, not that of the input, and puts absent optional fields
    // out as null.
    EXPECT_EQ(base::write_json(base::to_json(*row)),
              R"({"account_id":null,"account_name":"給料","sub_account_id":null,"sub_account_name":null,"kind":"human"})");
}

TEST(ArgumentRecords, OriginMonthFolderAndDecisionReadings) {
    // A number written with a fraction is refused for an integer field even when it is whole, as
    // 21.0 is.
    EXPECT_EQ(outcome(base::read_record<sales::OriginMonth>(parse(R"({"ym":"2025-01","count":21.0,"amount":5})"))),
              "invalid type: floating point `21.0`, expected i64");
    EXPECT_EQ(outcome(base::read_record<sales::OriginMonth>(parse(R"({"ym":"2025-01","count":"21","amount":5})"))),
              "invalid type: string \"21\", expected i64");
    // This is 2^63, one more than an i64 can hold. It is still an integer, so the error speaks of
    // the value and not of the type.
    EXPECT_EQ(outcome(base::read_record<sales::OriginMonth>(parse(R"({"ym":"2025-01","count":9223372036854775808,"amount":5})"))),
              "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(outcome(base::read_record<sales::OriginMonth>(parse(R"({"amount":5})"))), "missing field `ym`");
    EXPECT_EQ(outcome(base::read_record<sales::OriginMonth>(parse(R"(["2025-01",3])"))),
              "invalid length 2, expected struct OriginMonth with 3 elements");
    auto om = base::read_record<sales::OriginMonth>(parse(R"(["2025-01",-3,120000])"));
    ASSERT_TRUE(om);
    EXPECT_EQ(*om, (sales::OriginMonth{"2025-01", -3, 120000}));

    EXPECT_EQ(outcome(base::read_record<knowledge::AidokuFolder>(parse(R"({"path":"/p","engine":"codex"})"))), "missing field `label`");
    EXPECT_EQ(outcome(base::read_record<knowledge::AidokuFolder>(parse(R"([])"))),
              "invalid length 0, expected struct AidokuFolder with 3 elements");

    auto d = base::read_record<advisor::DecisionInput>(parse(R"({"what":"やる","deadline":""})"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->deadline, std::optional<std::string>(""));  // the empty text is not none
    // The array form needs a place for every field, optional ones too; an object may simply leave
    // deadline out.
    EXPECT_EQ(outcome(base::read_record<advisor::DecisionInput>(parse(R"(["x"])"))),
              "invalid length 1, expected struct DecisionInput with 2 elements");
    EXPECT_EQ(outcome(base::read_record<advisor::DecisionInput>(parse(R"(true)"))), "invalid type: boolean `true`, expected struct DecisionInput");
}

TEST(ArgumentRecords, ListsStopAtTheFirstBadElement) {
    auto empty = base::read_value<std::vector<money::MappingRow>>(parse("[]"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(outcome(base::read_value<std::vector<money::MappingRow>>(parse("null"))), "invalid type: null, expected a sequence");
    EXPECT_EQ(outcome(base::read_value<std::vector<money::MappingRow>>(parse(R"({"account_name":"a","kind":"b"})"))), "invalid type: map, expected a sequence");
    // The first element is good without a deadline. The second lacks what and ends the reading, so
    // the wrong type in the third is not reported.
    EXPECT_EQ(outcome(base::read_value<std::vector<advisor::DecisionInput>>(parse(R"([{"what":"a"},{"deadline":null},{"what":1}])"))),
              "missing field `what`");
    // One list may mix both forms: the array is read by position as path, engine, label, the
    // object by key in whatever order.
    auto list = base::read_value<std::vector<knowledge::AidokuFolder>>(parse(R"([["/a","codex","A"],{"label":"B","engine":"cursor","path":"/b"}])"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1], (knowledge::AidokuFolder{"/b", "cursor", "B"}));
}

TEST(ArgumentRecords, MappingRowFromTextKeepsTextOrderAndPlaces) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Columns count from 1 and point at the last byte read. In the duplicate case the second
    // "kind" fills columns 17 to 22, so 22 is its closing quote; a missing field or a wrong length
    // is placed at the closing brace or bracket. Only known fields are checked for duplicates: x
    // may appear twice.
    const Case cases[] = {
        {R"({"account_name":"a","kind":"fixed"})", "ok"},
        {R"({"kind":"fixed","kind":"human","account_name":"a"})", "duplicate field `kind` at line 1 column 22"},
        // keys are visited in the order of the text: the bad kind comes first here
        {R"({"kind":1,"account_id":2})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        {"{\n  \"account_name\": \"a\"\n}", "missing field `kind` at line 3 column 1"},
        {R"(["1","a",null,null])", "invalid length 4, expected struct MappingRow with 5 elements at line 1 column 19"},
        {R"(["1","a",null,null,"k",6])", "invalid length 6, expected fewer elements in array at line 1 column 25"},
        {"null", "invalid type: null, expected struct MappingRow at line 1 column 4"},
        {R"({"account_name":"a","kind":"b","x":[1,{"y":[]}],"x":0})", "ok"},
    };
    for (const auto& c : cases) {
        base::JsonTextReader reader(c.text);
        EXPECT_EQ(outcome(base::read_record_text<money::MappingRow>(reader)), c.expected) << c.text;
    }
}

// A record with a byte array, as the page sends files: from text the bytes
// are read element by element, each fault with the reason the value reader
// gives and the place of the value's last byte, a fault of the text itself
// with its own place.
struct Upload {
    std::string name;
    base::Bytes bytes;
    std::optional<base::Bytes> extra;
    // The order given here is also the order of the array form, which the last reading of the next
    // test depends on.
    DESCRIBE_RECORD(Upload, name, bytes, extra);
};

TEST(ArgumentRecords, ByteArraysFromTextReadElementByElement) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A bad element is placed at the end of its whole list. In the second case the list opens at
    // column 21, the string "2" fills 24 to 26, and the reported 27 is the closing bracket. A
    // fault in the text is placed at itself: the x after 300 is at column 26.
    const Case cases[] = {
        {R"({"name":"a","bytes":[0,255,7]})", "ok"},
        {R"({"name":"a","bytes":[1,"2"]})", "invalid type: string \"2\", expected u8 at line 1 column 27"},
        {R"({"bytes":[1,256,3],"name":"a"})", "invalid value: integer `256`, expected u8 at line 1 column 18"},
        {R"({"name":"a","bytes":[-1]})", "invalid value: integer `-1`, expected u8 at line 1 column 24"},
        {R"({"name":"a","bytes":[0.5]})", "invalid type: floating point `0.5`, expected u8 at line 1 column 25"},
        {R"({"name":"a","bytes":null})", "invalid type: null, expected a sequence at line 1 column 24"},
        {R"({"name":"a"})", "missing field `bytes` at line 1 column 12"},
        {R"({"name":"a","bytes":[],"extra":null})", "ok"},
        {R"({"name":"a","bytes":[],"extra":[9,x]})", "expected value at line 1 column 35"},
        // the text's own fault comes first, even after a bad element
        {R"({"name":"a","bytes":[300,x]})", "expected value at line 1 column 26"},
        {R"({"name":5,"bytes":[]})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name":"a","bytes":[1],"bytes":[2]})", "duplicate field `bytes` at line 1 column 31"},
    };
    for (const auto& c : cases) {
        base::JsonTextReader reader(c.text);
        EXPECT_EQ(outcome(base::read_record_text<Upload>(reader)), c.expected) << c.text;
    }
    base::JsonTextReader reader(R"(["a",[1,2],[3, 0]])");
    auto upload = base::read_record_text<Upload>(reader);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->bytes.data, (std::vector<std::uint8_t>{1, 2}));
    ASSERT_TRUE(upload->extra);
    EXPECT_EQ(upload->extra->data, (std::vector<std::uint8_t>{3, 0}));
}


// A file's bytes come as thousands of numbers: every length of list, every
// value and the faults at the start, middle and end of a long run read as
// the element reader reads them one by one.
TEST(ArgumentRecords, LongByteListsReadLikeOneElementAtATime) {
    // 167 is odd, so the sequence passes through all 256 byte values before it repeats. It starts
    // 13, 180, 91, 2, which mixes numbers of one, two and three digits.
    std::vector<std::uint8_t> values;
    for (unsigned i = 0; i < 1000; ++i) values.push_back(static_cast<std::uint8_t>((i * 167 + 13) % 256));
    // Writes the first n values, with the raw text of bad in place of element bad_at. Passing n as
    // bad_at replaces nothing, since the index stays below n.
    auto list = [&](std::size_t n, std::size_t bad_at, const std::string& bad) {
        std::string text = R"({"name":"a","bytes":[)";
        for (std::size_t i = 0; i < n; ++i) {
            if (i) text += ',';
            text += i == bad_at ? bad : std::to_string(values[i]);
        }
        return text + "]}";
    };
    for (std::size_t n = 0; n <= 9; ++n) {
        const std::string text = list(n, n, "");
        base::JsonTextReader reader(text);
        auto upload = base::read_record_text<Upload>(reader);
        ASSERT_TRUE(upload) << n;
        EXPECT_EQ(upload->bytes.data, std::vector<std::uint8_t>(values.begin(), values.begin() + static_cast<long>(n)));
    }
    {
        const std::string text = list(1000, 1000, "");
        base::JsonTextReader reader(text);
        auto upload = base::read_record_text<Upload>(reader);
        ASSERT_TRUE(upload);
        EXPECT_EQ(upload->bytes.data, values);
    }
    struct Bad {
        const char* element;
        const char* reason;  // none: read as that value
    };
    // 999 has as many digits as a valid byte and 1000 has one more, so both the range and the
    // length of a number are tried. 2e1 counts as floating point and is reported as 20.0. Blanks
    // around a number are allowed.
    const Bad bads[] = {
        {"256", "invalid value: integer `256`, expected u8"},
        {"999", "invalid value: integer `999`, expected u8"},
        {"1000", "invalid value: integer `1000`, expected u8"},
        {"-1", "invalid value: integer `-1`, expected u8"},
        {"1.5", "invalid type: floating point `1.5`, expected u8"},
        {"2e1", "invalid type: floating point `20.0`, expected u8"},
        {"\"7\"", "invalid type: string \"7\", expected u8"},
        {"null", "invalid type: null, expected u8"},
        {" 7", nullptr},
        {"7 ", nullptr},
        {"007", "expected `,` or `]`"},  // a number ends at a leading zero
        {"0", nullptr},
        {"255", nullptr},
    };
    for (const auto& bad : bads) {
        // The first forty places put the element at every spot of the
        // sixteen-byte blocks the fast reader takes.
        std::vector<std::size_t> places{500, 998, 999};
        for (std::size_t at = 0; at < 40; ++at) places.push_back(at);
        for (std::size_t at : places) {
            const std::string text = list(1000, at, bad.element);
            base::JsonTextReader reader(text);
            auto upload = base::read_record_text<Upload>(reader);
            const std::string where = std::string(bad.element) + " at " + std::to_string(at);
            if (!bad.reason) {
                ASSERT_TRUE(upload) << where;
                auto expected = values;
                // stoi skips leading blanks and stops at trailing ones, so " 7" and "7 " both give
                // 7.
                expected[at] = static_cast<std::uint8_t>(std::stoi(bad.element));
                EXPECT_EQ(upload->bytes.data, expected) << where;
            } else {
                ASSERT_FALSE(upload) << where;
                // Only the start is compared, because the line and column that follow change with
                // the place.
                EXPECT_TRUE(outcome(upload).starts_with(bad.reason)) << where << ": " << outcome(upload);
            }
        }
    }
}

}  // namespace
