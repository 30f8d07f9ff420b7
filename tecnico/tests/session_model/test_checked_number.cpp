/*
 * Checks the conversion of doubles to int. wholeNumber returns an optional that is empty for
 * fractions, for non-finite values and for anything outside int's range. checkedWholeNumber
 * applies the same test to a JSON value and throws std::invalid_argument wherever wholeNumber
 * would return nothing. The table probes both ends of int's range and one step beyond each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "models/checked_number.h"

namespace {

TEST(CheckedNumber, OnlyFiniteWholeNumbersWithinIntsRangeConvert)
{
    struct Case {
        const char* name;
        double value;
        std::optional<int> want;
    };
    const Case cases[] = {
        {"zero", 0.0, 0},
        {"negative", -42.0, -42},
        {"int's largest", 2147483647.0, 2147483647},
        {"int's smallest", -2147483648.0, std::numeric_limits<int>::min()},
        {"one past the largest", 2147483648.0, std::nullopt},
        {"one past the smallest", -2147483649.0, std::nullopt},
        {"far beyond any integer type", 1e300, std::nullopt},
        {"a fraction", 1.5, std::nullopt},
        {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
        {"not a number", std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wholeNumber(c.value), c.want);
        if (c.want) {
            EXPECT_EQ(checkedWholeNumber(QJsonValue(c.value), "n"), *c.want);
        } else {
            EXPECT_THROW(checkedWholeNumber(QJsonValue(c.value), "n"), std::invalid_argument);
        }
    }
}

} // namespace
