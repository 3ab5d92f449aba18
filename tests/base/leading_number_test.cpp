/*
 * Checks leadingNumber, which reads the longest number at the start of a text into a double and
 * yields 0 when none is there, and identifierFromText, which turns such a number into a 32-bit
 * identifier with half-to-even rounding. Both report values beyond their range as an Overflow
 * error rather than a clamped value.
 */
#include "base/leading_number.h"

#include "base/classic_errors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mnemora {
namespace {

struct NumberCase {
    const char* text;
    double expected;
};

TEST(LeadingNumber, ReadsTheLongestLeadingNumber) {
    // Blanks between digits are skipped ("1 000" is 1000) but a carriage return before the number
    // is not. Hex of up to four digits wraps as a 16-bit signed value ("&HFFFF" is -1, "&H8000" is
    // -32768), longer hex is read in 32 bits, and D works as the exponent letter like E.
    const NumberCase cases[] = {
        {"12abc", 12},      {"abc", 0},          {"", 0},           {"2.5", 2.5},        {" 7", 7},
        {"\t\n 7", 7},      {"1E3", 1000},       {"1e3", 1000},     {"&H10", 16},        {"&h1f", 31},
        {"&O17", 15},       {"&HFFFF", -1},      {"&H8000", -32768}, {"&H10000", 65536}, {"&HFFFFFFFF", -1},
        {"&H", 0},          {"&", 0},            {"&X12", 0},       {"-3.25x", -3.25},   {"+4", 4},
        {".5", 0.5},        {"5.", 5},           {"1.2.3", 1.2},    {"1E", 1},           {"1E+", 1},
        {"2E-2", 0.02},     {"- 5", -5},         {"x 5", 0},        {"1 000", 1000},     {"00012", 12},
        {"1E-400", 0},      {"0E999999", 0},     {"\r7", 0},       {"1 2\t3\n4", 1234}, {"2D3", 2000},
        {"12e", 12},        {"& H10", 16},       {"-0", 0},
    };
    for (const NumberCase& c : cases) {
        Result<double> number = leadingNumber(QString::fromUtf8(c.text));
        ASSERT_TRUE(number.isOk()) << c.text;
        EXPECT_DOUBLE_EQ(*number, c.expected) << c.text;
    }
}

TEST(LeadingNumber, NumbersBeyondTheirRangeOverflow) {
    for (const char* text : {"1E999", "-1E400", "9E99999999999999999999", "&H1FFFFFFFF"}) {
        Result<double> number = leadingNumber(QString::fromUtf8(text));
        ASSERT_FALSE(number.isOk()) << text;
        EXPECT_EQ(number.error().number, classic::number(classic::Fault::Overflow));
        EXPECT_EQ(number.error().description, "Overflow");
    }
    // A long run of digits is one number, not one per digit.
    Result<double> big = leadingNumber(QString(400, u'9'));
    EXPECT_FALSE(big.isOk());
    Result<double> long_ok = leadingNumber(QString(300, u'9'));
    ASSERT_TRUE(long_ok.isOk());
    EXPECT_TRUE(std::isfinite(*long_ok));
}

struct IdentifierCase {
    const char* text;
    std::int32_t expected;
};

TEST(IdentifierFromText, RoundsHalvesToEvenWithinTheLongRange) {
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
    const IdentifierCase cases[] = {
        {"12abc", 12}, {"abc", 0},       {"", 0},         {"2.5", 2},  {"3.5", 4},
        {" 7", 7},     {"1E3", 1000},    {"&H10", 16},    {"-2.5", -2}, {"0.5", 0},
        {"1.5", 2},    {"2147483647", 2147483647},        {"-2147483648", -2147483648LL},
        {"-2147483648.5", -2147483648LL},                 {"2147483646.5", 2147483646},
    };
    for (const IdentifierCase& c : cases) {
        Result<std::int32_t> id = identifierFromText(QString::fromUtf8(c.text));
        ASSERT_TRUE(id.isOk()) << c.text;
        EXPECT_EQ(*id, c.expected) << c.text;
    }
}

TEST(IdentifierFromText, OutsideTheLongRangeIsAnOverflow) {
    for (const char* text : {"99999999999", "2147483647.5", "-2147483649", "1E999"}) {
        Result<std::int32_t> id = identifierFromText(QString::fromUtf8(text));
        ASSERT_FALSE(id.isOk()) << text;
        EXPECT_EQ(id.error().number, 6) << text;
    }
}

}  // namespace
}  // namespace mnemora
