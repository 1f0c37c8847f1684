/*
 * Pins how lines are cut: a final line feed adds no empty line, and a carriage return elsewhere
 * stays.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "base/lines.hpp"

namespace {

TEST(Lines, CutAtLineFeedsWithoutTheirCarriageReturns) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(base::split_lines("a\r\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(base::split_lines("a\n\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(base::split_lines("a\rb"), (V{"a\rb"}));
    EXPECT_TRUE(base::split_lines("").empty());
}

}  // namespace
