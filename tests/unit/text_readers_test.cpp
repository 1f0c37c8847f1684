#include <gtest/gtest.h>

#include "base/text_readers.hpp"

using namespace base;

namespace {

TEST(DaysBetween, Table) {
    struct Case {
        const char* first;
        const char* second;
        std::int64_t days;
    };
    const Case cases[] = {
        {"2026-01-31", "2026-03-01", 29},
        {"2026-03-01", "2026-01-31", -29},
        {"2026/01/31", "2026-03-01", 29},           // separators are not looked at
        {"2026年01月31", "2026-03-01", 29},          // not even non-ASCII ones
        {"2024-02-30", "2024-03-01", 0},            // no such date
        {"2026-02-30", "2026-03-01", 0},
        {"2024-02-29", "2024-03-01", 1},            // leap day exists
        {"2026-01-3", "2026-03-01", 0},             // nine characters
        {"2026-01-31 23:59:59", "2026-02-01T00:00", 1},
        {"2026-+1-+5", "2026-01-06", 1},            // "+" and one digit
        {"+026-01-01", "0026-01-02", 1},
        {"-001-01-01", "0000-01-01", 365},          // signed years
        {"2026-1-31x", "2026-03-01", 0},
        {"", "2026-03-01", 0},
        {"2026-00-10", "2026-01-10", 0},
        {"1970-01-01", "2026-12-15", 20802},
    };
    for (const auto& c : cases) EXPECT_EQ(base::days_between(c.first, c.second), c.days) << c.first << " " << c.second;
}

TEST(OptionalTexts, InsertAndUpdate) {
    EXPECT_EQ(base::text_for_insert(std::nullopt), std::nullopt);
    EXPECT_EQ(base::text_for_insert("   "), std::nullopt);
    EXPECT_EQ(base::text_for_insert("\u3000 名前\t\n"), std::optional<std::string>("名前"));
    EXPECT_EQ(base::text_for_insert("\u00a0a b\u2003"), std::optional<std::string>("a b"));

    EXPECT_EQ(base::text_for_update(std::nullopt).action, base::FieldUpdate::Action::Keep);
    EXPECT_EQ(base::text_for_update("   ").action, base::FieldUpdate::Action::Clear);
    auto set = base::text_for_update(" メモ ");
    EXPECT_EQ(set.action, base::FieldUpdate::Action::Set);
    EXPECT_EQ(set.text, "メモ");
    // A character whose last byte looks like part of a space is left alone.
    EXPECT_EQ(base::trim_unicode("\xe3\x80\x81"), "\xe3\x80\x81");  // 、(U+3001)
}

}  // namespace
