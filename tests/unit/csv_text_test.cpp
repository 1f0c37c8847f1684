// Decoding, tokenizing and the cell parsers of the CSV imports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sales/csv_cells.hpp"
#include "sales/csv_decode.hpp"
#include "sales/csv_tokenize.hpp"

namespace {

// Hand-written tables drive the steps that turn a CSV file into values: raw bytes become UTF-8
// text with the name of the encoding found, text becomes records of cells, and cells become names,
// dates, months, numbers and amounts. Each step is called directly on literals, so no test needs
// another's result, none shares state, and they can run in any order. Refusals are compared as
// whole messages, so a changed wording in the parsers has to be changed here too.
std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The input is a std::string so that it can carry zero bytes. A case with a zero inside has to
// give its length, since a bare literal would end at the first one.
struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string text;
    std::string encoding;
};

// A byte order mark decides the encoding even when bad bytes follow it, so EF BB BF, a, FF, b
// stays UTF-8 with one U+FFFD. Without a mark the text has to be valid UTF-8 from end to end, or
// all of it is read as Shift_JIS: 96 BC is not UTF-8, so it becomes 名 and the later FF a
// replacement. Some literals are split, as in "\xFF\xFE" "a", because a hex escape would take the
// following a as another digit.
TEST(CsvDecode, ChoosesTheEncodingOnceForTheWholeFile) {
    const std::vector<DecodeCase> cases{
        {"empty", "", "", "utf-8"},
        {"only the UTF-8 mark", "\xEF\xBB\xBF", "", "utf-8"},
        {"mark and text", "\xEF\xBB\xBFname\n", "name\n", "utf-8"},
        {"valid UTF-8 stays as it is", "名前,金額\n", "名前,金額\n", "utf-8"},
        // ① and ～ exist only in the Windows code page; 0x5C stays a backslash.
        {"Excel's Shift_JIS", "\x87\x40\x81\x60\xB6\xC5\x5C", "①～ｶﾅ\\", "shift_jis"},
        {"UTF-16LE with its mark", std::string("\xFF\xFE" "a\0\x0D\x54", 6), "a名", "utf-16le"},
        {"UTF-16BE with its mark", std::string("\xFE\xFF\0a", 4), "a", "utf-16be"},
        {"a lone odd last byte of UTF-16 is left out", std::string("\xFF\xFE" "a\0\x0D\x54\x0A", 7), "a名", "utf-16le"},
        {"and so in big-endian", std::string("\xFE\xFF\0a\0", 5), "a", "utf-16be"},
        {"a bad byte after the mark is one replacement", "\xEF\xBB\xBF" "a\xFF" "b", "a\uFFFDb", "utf-8"},
        {"a cut character after the mark is one replacement", "\xEF\xBB\xBF\xE3\x81" "b", "\uFFFDb", "utf-8"},
        {"one bad byte without the mark reads the whole file as Shift_JIS", "\x96\xBC,\xFF", "名,\uFFFD", "shift_jis"},
        {"a lead byte cut off at the end", "a\x82", "a\uFFFD", "shift_jis"},
    };
    for (const auto& c : cases) {
        auto bytes = bytes_of(c.bytes);
        auto decoded = sales::decode_csv_bytes(bytes);
        EXPECT_EQ(decoded.text, c.text) << c.what;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.what;
    }
}

// Dropped blank lines are simply absent from the expected records, so the comparison covers their
// number and order as well as their cells.
struct TokenCase {
    const char* what;
    std::string text;
    std::vector<sales::CsvRecord> records;
};

// Quotes switch quoting on and off inside a cell: in a"b,c"d the comma falls between them, so one
// cell ab,cd comes out. A record is dropped when its only cell is empty, which is why a lone ""
// vanishes, while a single comma makes two empty cells and stays.
TEST(CsvTokenize, ReadsQuotesBreaksAndBlankLines) {
    const std::vector<TokenCase> cases{
        {"a quote anywhere in a cell starts quoting", "a\"b,c\"d", {{"ab,cd"}}},
        {"quoted comma kept", "a,\"b,c\",d", {{"a", "b,c", "d"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"LF, CR and CR LF are one break each", "a\nb\rc\r\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"blank lines and a lone \"\" are dropped", "a\n\n\"\"\r\n\nb\n", {{"a"}, {"b"}}},
        {"a line of commas counts", ",\nx,", {{"", ""}, {"x", ""}}},
        {"a quoted line break stays in the cell", "\"1\n2\",3\n4", {{"1\n2", "3"}, {"4"}}},
        {"a quote then a letter joins the cell", "\"ab\"c,d", {{"abc", "d"}}},
        {"a final quote ends quoting", "\"x\"", {{"x"}}},
        {"cells are not trimmed", " a , b ", {{" a ", " b "}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(sales::tokenize_csv(c.text), c.records) << c.what;
}

// Each record as read, with its fault: an open quote at the end refuses
// that record only, naming the physical line it opened on; a record or a
// cell past its bound keeps only its start, and the reading goes on at the
// next record.
TEST(CsvTokenize, ARecordThatCannotStandIsMarkedAndTheOthersStand) {
    using sales::CsvFault;
    struct Read {
        sales::CsvRecord cells;  // for a record too long: its first cell's first bytes
        CsvFault fault;
    };
    // quote_line counts from 1 and is compared only for OpenQuote, so the other cases leave it at
    // 0.
    struct Case {
        const char* what;
        std::string text;
        std::vector<Read> records;
        std::uint64_t quote_line = 0;
    };
    // One byte over the bound, the shortest cell that must be refused.
    const std::string big_cell(sales::kCsvCellBytes + 1, 'x');
    // Empty cells keep the cell bound out of play, so only the record bound can refuse this input.
    std::string commas(sales::kCsvRecordBytes + 2, ',');
    const std::vector<Case> cases{
        {"a quote open at the end", "name\na\n\"b,\nc\r\nd", {{{"name"}, CsvFault::None}, {{"a"}, CsvFault::None},
                                                                  {{"b,\nc\r\nd"}, CsvFault::OpenQuote}}, 3},
        {"a lone quote at the end", "a\r\rb\n\"", {{{"a"}, CsvFault::None}, {{"b"}, CsvFault::None},
                                                {{""}, CsvFault::OpenQuote}}, 4},
        {"a quote closed by the last character", "\"x\"", {{{"x"}, CsvFault::None}}},
        {"a cell past its bound", "a\n" + big_cell + ",b\nc", {{{"a"}, CsvFault::None},
                                                             {{std::string(8, 'x')}, CsvFault::TooLong},
                                                             {{"c"}, CsvFault::None}}},
        {"a quoted cell past its bound with a break inside", "\"" + big_cell + "\n\",b\nc",
         {{{std::string(8, 'x')}, CsvFault::TooLong}, {{"c"}, CsvFault::None}}},
        {"a record past its bound in empty cells", commas + "\nc", {{{""}, CsvFault::TooLong}, {{"c"}, CsvFault::None}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sales::CsvReader reader(c.text);
        sales::CsvRecord record;
        std::size_t i = 0;
        for (; reader.next(record); ++i) {
            // Stops a reader that yields too many records before the table is indexed past its
            // end; the count after the loop catches one that yields too few.
            ASSERT_LT(i, c.records.size());
            EXPECT_EQ(reader.fault(), c.records[i].fault) << i;
            if (reader.fault() == CsvFault::TooLong) {
                // This size counts cells, not bytes. The commas case has the bound plus 2 commas,
                // which would make the bound plus 3 cells, so a reader that kept them all would
                // fail here.
                EXPECT_LE(record.size(), sales::kCsvRecordBytes + 2);
                // Only the start is compared, since how much of a refused record is kept is left
                // open up to the bound.
                EXPECT_EQ(record.front().substr(0, c.records[i].cells[0].size()), c.records[i].cells[0]);
                EXPECT_LE(record.front().size(), sales::kCsvCellBytes);
            } else {
                EXPECT_EQ(record, c.records[i].cells) << i;
            }
            if (reader.fault() == CsvFault::OpenQuote) {
                EXPECT_EQ(reader.quote_line(), c.quote_line);
            }
        }
        EXPECT_EQ(i, c.records.size());
    }
}

// Control characters go, except the tab, and the ends are trimmed, the ideographic space included.
// A mark is dropped only at the very start of the record, so the second header, which puts name in
// column 1, keeps it. Trimming has to come after the removals: in the fourth case the space before
// 中間 is exposed only once the mark and 0x02 are gone.
TEST(CsvCells, NameCellsLoseControlsAndARecordsLeadingMark) {
    const sales::CsvHeader first{{"name", 0}, {"email", 1}};
    const sales::CsvHeader second{{"email", 0}, {"name", 1}};
    struct Case {
        sales::CsvRecord record;
        // A reference, so each case has to name a header declared before the table.
        const sales::CsvHeader& header;
        std::string name;
    };
    const std::vector<Case> cases{
        {{std::string("\0\0\0", 3)}, first, ""},
        {{"\x01\x1F\x7F \u3000"}, first, ""},
        {{"\uFEFF中間 BOM"}, first, "中間 BOM"},
        {{"\uFEFF\x02 中間 BOM "}, first, "中間 BOM"},
        {{"x", "\uFEFF中間"}, second, "\uFEFF中間"},  // a mark inside the record is text
        {{"a\tb\nc"}, first, "a\tbc"},
        {{"中間\uFEFF"}, first, "中間\uFEFF"},
        {{}, first, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sales::csv_name_cell(c.record, c.header, "name"), c.name);
}

// A cell quoted in a message is cut to 50 characters, whatever its length.
TEST(CsvCells, MessagesQuoteAtMostFiftyCharactersOfACell) {
    // The cut counts characters, not bytes: 4 full-width digits and 46 x make 50 characters but 58
    // bytes of UTF-8. The ellipsis comes on top of the 50.
    const std::string cell = "２０２６" + std::string(200, 'x');
    const std::string cut = "２０２６" + std::string(46, 'x') + "…";
    EXPECT_EQ(sales::parse_csv_date(cell).error(), "日付として読めません（" + cut + "・期待は YYYY-MM-DD か YYYY/MM/DD）");
    EXPECT_EQ(sales::parse_csv_month_or_date(cell).error(), "月として読めません（" + cut + "・期待は YYYY-MM）");
    EXPECT_EQ(sales::parse_csv_number(cell).error(), "数値として読めません（" + cut + "）: invalid float literal");
    EXPECT_EQ(sales::parse_csv_amount(cell).error(), "金額として読めません（" + cut + "）: invalid digit found in string");
    // Here each name found is cut by itself, so the short one beside it stays whole.
    EXPECT_EQ(sales::require_csv_headers({"name", cell}, {"month"}).error(),
              "ヘッダに必須列がありません：month（見つかった：name, " + cut + "）");
}

// Yen signs, 円, commas and spaces, even between digits, are removed before the integer is read: ￥
// 3, an ideographic space and 4 give 34. A lone ¥ therefore fails as an empty integer, while a
// cell of blanks is reported as an empty amount. Full-width digits are not converted.
TEST(CsvCells, AmountsAreWholeYenWithASignAndSeparators) {
    struct Case {
        std::string cell;
        std::optional<std::int64_t> value;
        std::string error;
    };
    const std::vector<Case> cases{
        {"¥1,200", 1200, ""},
        {" 1,200円 ", 1200, ""},
        {"￥ 3\u30004", 34, ""},
        {"+5", 5, ""},
        {"-5", -5, ""},
        {"9223372036854775807", 9223372036854775807, ""},
        {"1200.5", std::nullopt, "金額として読めません（1200.5）: invalid digit found in string"},
        {"１２", std::nullopt, "金額として読めません（１２）: invalid digit found in string"},
        {"-", std::nullopt, "金額として読めません（-）: invalid digit found in string"},
        {"+-5", std::nullopt, "金額として読めません（+-5）: invalid digit found in string"},
        {"¥", std::nullopt, "金額として読めません（¥）: cannot parse integer from empty string"},
        {"9223372036854775808", std::nullopt,
         "金額として読めません（9223372036854775808）: number too large to fit in target type"},
        {"-9223372036854775809", std::nullopt,
         "金額として読めません（-9223372036854775809）: number too small to fit in target type"},
        {"\u3000", std::nullopt, "金額が空です"},
    };
    for (const auto& c : cases) {
        auto r = sales::parse_csv_amount(c.cell);
        if (c.value) {
            // An ASSERT, because reading the value of a refused cell is not allowed.
            ASSERT_TRUE(r) << c.cell << ": " << r.error();
            EXPECT_EQ(*r, *c.value) << c.cell;
        } else {
            ASSERT_FALSE(r) << c.cell;
            EXPECT_EQ(r.error(), c.error) << c.cell;
        }
    }
}

// Commas are separators and not decimal points, so 1,5 reads as 15. The words for infinity and NaN
// and the hexadecimal form, which the C library's strtod would accept, are refused. Too small a
// value is no error: 1e-400 becomes 0.
TEST(CsvCells, NumbersArePlainFiniteDecimals) {
    struct Case {
        std::string cell;
        std::optional<double> value;
    };
    const std::vector<Case> cases{{"2.5", 2.5},  {"1,5", 15},      {"+5", 5},        {"-5", -5},  {"1e3", 1000},
                                  {"inf", {}},   {"nan", {}},      {"0x10", {}},     {"++1", {}}, {"1.2.3", {}},
                                  {"Infinity", {}}, {"-nan", {}},
                                  // Beyond a double's range: refused, not taken as an infinity.
                                  {"1e400", {}}, {"-1e400", {}}, {"+1e400", {}}, {"1,000e400", {}},
                                  {"1e308", 1e308}, {"-1e308", -1e308}, {"1e-400", 0.0}};
    for (const auto& c : cases) {
        auto r = sales::parse_csv_number(c.cell);
        if (c.value) {
            ASSERT_TRUE(r) << c.cell << ": " << r.error();
            EXPECT_EQ(*r, *c.value) << c.cell;
        } else {
            ASSERT_FALSE(r) << c.cell;
            EXPECT_EQ(r.error(), "数値として読めません（" + c.cell + "）: invalid float literal");
        }
    }
    // The message quotes the cell after trimming but before its commas are removed, and a cell
    // with nothing but a comma differs from an empty one.
    EXPECT_EQ(sales::parse_csv_number(" , ").error(), "数値として読めません（,）: cannot parse float from empty string");
    EXPECT_EQ(sales::parse_csv_number("").error(), "数値が空です");
}

// Each cell goes through both parsers. Month and day may have one or two digits and are padded on
// output; the year is taken literally, so 26-1-2 is year 0026. The month parser also takes a full
// date, but checks its day: 2026-02-30 gives no month either.
TEST(CsvCells, DatesAndMonthsAreCalendarChecked) {
    struct Case {
        std::string cell;
        std::string date;   // empty: refused
        std::string month;  // empty: refused
    };
    const std::vector<Case> cases{
        {"2026/8/29", "2026-08-29", "2026-08"},   {"2026-02-29", "", ""},         {"2024-02-29", "2024-02-29", "2024-02"},
        {"2026-02-30", "", ""},                   {"2026-08-29 10:00", "", ""},   {"2026-7", "", "2026-07"},
        {"2026/07", "", "2026-07"},               {"2026-07-15", "2026-07-15", "2026-07"},
        {"2026-13", "", ""},                      {"26-1-2", "0026-01-02", "0026-01"}, {"2026-001-02", "", ""},
    };
    for (const auto& c : cases) {
        auto date = sales::parse_csv_date(c.cell);
        if (c.date.empty()) {
            ASSERT_FALSE(date) << c.cell;
            EXPECT_EQ(date.error(), "日付として読めません（" + c.cell + "・期待は YYYY-MM-DD か YYYY/MM/DD）");
        } else {
            // value_or turns an unexpected refusal into a plain mismatch instead of a read of a
            // missing value.
            EXPECT_EQ(date.value_or("refused"), c.date) << c.cell;
        }
        auto month = sales::parse_csv_month_or_date(c.cell);
        if (c.month.empty()) {
            ASSERT_FALSE(month) << c.cell;
            EXPECT_EQ(month.error(), "月として読めません（" + c.cell + "・期待は YYYY-MM）");
        } else {
            EXPECT_EQ(month.value_or("refused"), c.month) << c.cell;
        }
    }
    EXPECT_EQ(sales::parse_csv_date(" ").error(), "日付が空です");
    EXPECT_EQ(sales::parse_csv_month_or_date("").error(), "月が空です");
}

TEST(CsvCells, TheHeaderCheckNamesTheMissingColumnsInOrder) {
    // Names are trimmed before matching, so columns 0 and 3 are both month. The unrequired
    // gross_profit is allowed.
    auto ok = sales::require_csv_headers({" month ", "gross_profit", "headcount", "month"}, {"month", "headcount"});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->at("month"), 3u);  // the later column wins

    // The message lists the found names untrimmed, hence the two spaces before gross.
    auto missing = sales::require_csv_headers({"month", " gross", "headcount"}, {"month", "gross_profit", "headcount"});
    EXPECT_EQ(missing.error(), "ヘッダに必須列がありません：gross_profit（見つかった：month,  gross, headcount）");
    // Matching is case-sensitive: Month does not satisfy month.
    auto none = sales::require_csv_headers({"Month"}, {"month", "gross_profit", "headcount"});
    EXPECT_EQ(none.error(), "ヘッダに必須列がありません：month, gross_profit, headcount（見つかった：Month）");
}

// A given label is trimmed and used without the csv: prefix; a blank one counts as not given.
// Otherwise the name after the last slash or backslash is used, and unknown when nothing follows
// it, as in dir/.
TEST(CsvCells, TheSourceLabel) {
    EXPECT_EQ(sales::csv_source_label("a/b\\c.csv", std::nullopt), "csv:c.csv");
    EXPECT_EQ(sales::csv_source_label("c.csv", std::string("\u3000 ")), "csv:c.csv");
    EXPECT_EQ(sales::csv_source_label("c.csv", std::string(" 手入力 ")), "手入力");
    EXPECT_EQ(sales::csv_source_label("", std::nullopt), "csv:unknown");
    EXPECT_EQ(sales::csv_source_label("dir/", std::nullopt), "csv:unknown");
}

// The expected names come first and the found ones second, the reverse of require_csv_headers;
// swapped arguments would still compile.
TEST(CsvCells, MissingHeadersInTheOrderGiven) {
    EXPECT_EQ(sales::collect_missing_csv_headers({"名前", "メール", "電話"}, {"メール"}),
              (std::vector<std::string>{"名前", "電話"}));
    EXPECT_EQ(sales::collect_missing_csv_headers({"名前"}, {}), (std::vector<std::string>{"名前"}));
}

}  // namespace
