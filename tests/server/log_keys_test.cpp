/*
 * Tests the log-key functions: LogKey writes seconds since midnight and a counter as "[seconds]
 * (count) ", and NextLogKey picks, advances and remembers the error or trace counter of an
 * InstanceState by kind. The cases check that kinds match only after upper-casing and exactly,
 * that the LAST kinds repeat a previous key, that tracing off freezes keys, and that a full
 * counter fails without changing state.
 */
#include "server/log_keys.h"

#include "tests/store/test_doubles.h"

#include <gtest/gtest.h>

#include <limits>

namespace mnemora::server {
namespace {

const QDateTime kAt(QDate(2024, 12, 13), QTime(12, 34, 56, 120));  // 45296.12 s after midnight

// Calls NextLogKey at the fixed time. A failed call returns "<failed>", so its row's key
// comparison fails as well as the isOk check.
QString next(InstanceState& s, const char* kind) {
    QString k = QString::fromLatin1(kind);
    Result<QString> key = NextLogKey(s, k, kAt);
    EXPECT_TRUE(key.isOk()) << kind;
    return key.valueOr(QStringLiteral("<failed>"));
}

TEST(LogKey, SecondsSinceMidnightAndCounter) {
    EXPECT_EQ(LogKey(45296.12f, 3), "[45296.12] (3) ");
    EXPECT_EQ(LogKey(0.5f, 1), "[0.5] (1) ");
}

// Each row: the kind asked for, the key expected, with tracing on.
TEST(NextLogKey, CountersAreSeparateAndLastKindsRepeat) {
    struct Step {
        const char* kind;
        const char* key;
    };
    // Error and trace keys come from separate counters, so "trace" starts at 1 after two error
    // keys. Kinds outside the known set, including one with a leading blank, give an empty key.
    const Step steps[] = {
        {"last error", "[45296.12] (1) "},  // no error key yet: one is issued
        {"LAST ERROR", "[45296.12] (1) "},  {"trace", "[45296.12] (1) "},  {"Trace", "[45296.12] (2) "},
        {"error", "[45296.12] (2) "},       {"last trace", "[45296.12] (2) "}, {"last error", "[45296.12] (2) "},
        {"warning", ""},                    {" trace", ""},                 {"", ""},
    };
    InstanceState s;
    s.TraceOn = true;
    for (const Step& step : steps) EXPECT_EQ(next(s, step.kind), step.key) << step.kind;
    EXPECT_EQ(s.ErrorCount, 2);
    EXPECT_EQ(s.TraceCount, 2);
    EXPECT_EQ(s.LastErrorKey, "[45296.12] (2) ");
}

TEST(NextLogKey, TracingOffReusesTheLastTraceKeyForEveryKind) {
    InstanceState s;
    // Before any trace key exists, keys advance even with tracing off.
    EXPECT_EQ(next(s, "error"), "[45296.12] (1) ");
    EXPECT_EQ(next(s, "trace"), "[45296.12] (1) ");
    EXPECT_EQ(next(s, "trace"), "[45296.12] (1) ");
    // Once a trace key exists with tracing off, every kind, even an unknown one, gets that key and
    // neither counter moves.
    for (const char* kind : {"error", "last error", "trace", "anything"}) EXPECT_EQ(next(s, kind), "[45296.12] (1) ") << kind;
    EXPECT_EQ(s.TraceCount, 1);
    EXPECT_EQ(s.ErrorCount, 1);

    s.TraceOn = true;
    EXPECT_EQ(next(s, "trace"), "[45296.12] (2) ");
}

TEST(NextLogKey, UpperCasesTheKindInPlace) {
    InstanceState s;
    QString kind = QStringLiteral("Last Trace");
    (void)NextLogKey(s, kind, kAt);
    EXPECT_EQ(kind, "LAST TRACE");
}

TEST(NextLogKey, ACounterAtItsEndFailsWithOverflowAndChangesNothing) {
    InstanceState s;
    s.TraceOn = true;
    s.ErrorCount = std::numeric_limits<std::int32_t>::max();
    s.LastErrorKey = QStringLiteral("old");
    QString kind = QStringLiteral("error");
    Result<QString> key = NextLogKey(s, kind, kAt);
    ASSERT_FALSE(key.isOk());
    EXPECT_EQ(key.error().number, 6);
    EXPECT_EQ(s.ErrorCount, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(s.LastErrorKey, "old");
}

}  // namespace
}  // namespace mnemora::server
