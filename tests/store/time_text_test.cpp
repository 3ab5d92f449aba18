/*
 * Checks the text that TimeText gives for dates, times and single-precision numbers under fixed
 * locales, and that host::secondsSinceMidnight gives the local time of day in seconds.
 */
#include "store/time_text.h"

#include "host/clock.h"
#include "tests/store/test_doubles.h"

#include <gtest/gtest.h>

namespace mnemora::store {
namespace {

// A Thursday afternoon past noon with nonzero milliseconds, so the cases show the 12-hour clock
// and that the long time drops the fraction of a second.
const QDateTime kAfternoon(QDate(2024, 3, 7), QTime(17, 41, 23, 120));

TEST(TimeText, DatesFollowTheGivenLocale) {
    const TimeText us{QLocale(QLocale::English, QLocale::UnitedStates)};
    EXPECT_EQ(us.generalDate(kAfternoon), "3/7/24 5:41:23 PM");
    EXPECT_EQ(us.shortDate(kAfternoon.date()), "3/7/24");
    EXPECT_EQ(us.longDate(kAfternoon.date()), "Thursday, March 7, 2024");
    EXPECT_EQ(us.longTime(kAfternoon.time()), "5:41:23 PM");  // no time zone
    EXPECT_EQ(us.monthDayYear(kAfternoon.date()), "03/07/2024");

    const TimeText de{QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(de.longTime(kAfternoon.time()), "17:41:23");
    EXPECT_EQ(de.monthDayYear(kAfternoon.date()), "03.07.2024");
    // monthDayYear keeps the month first and a four-digit year in each locale shown, and only the
    // separator follows the locale: '.' in German, '/' in the C locale.
    EXPECT_EQ(TimeText(QLocale::c()).monthDayYear(kAfternoon.date()), "03/07/2024");
}

TEST(TimeText, SingleHasSevenSignificantDigitsAndNoBlank) {
    struct Case {
        float value;
        const char* text;
    };
    // Seven significant digits decide the form: 1234567 fits and prints whole, 12345678 rounds to
    // 1.234568E+07, and 1e7 needs eight digits, so it turns to E notation.
    const Case cases[] = {
        {45296.12f, "45296.12"}, {0.5f, "0.5"},   {86399.99f, "86399.99"}, {0.0f, "0"},
        {1e7f, "1E+07"},         {-2.25f, "-2.25"}, {1234567.0f, "1234567"}, {12345678.0f, "1.234568E+07"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeText::single(c.value), c.text) << c.text;
}

TEST(Clock, SecondsSinceMidnightAreLocalTimeOfDay) {
    // 12:34:56.120 gives 12*3600 + 34*60 + 56.12 = 45296.12 seconds, and EXPECT_FLOAT_EQ allows
    // for single-precision rounding.
    EXPECT_FLOAT_EQ(host::secondsSinceMidnight(QDateTime(QDate(2024, 1, 1), QTime(12, 34, 56, 120))), 45296.12f);
    EXPECT_EQ(host::secondsSinceMidnight(QDateTime(QDate(2024, 1, 1), QTime(0, 0))), 0.0f);
}

}  // namespace
}  // namespace mnemora::store
