/*
 * Tests SetMemoryProperty, GetMemoryProperty and sameIgnoringCase on in-memory Gadget records,
 * with RecordingContext capturing traces, errors, messages and a fake clock. A record is a set of
 * 1-based parallel arrays (Propity, ValueAlpha, ValueNum, Caption, PropSource, PropType,
 * PropertyID), and TotalProperties is their count. recordWith builds well-formed records of that
 * shape. The tests fix how names match: upper-cased comparison, first match wins, and "IS" entries
 * match on their value too. They also fix how a new entry is appended, and how records whose
 * arrays disagree with their count are handled without reading outside an array.
 */
#include "store/property_ops.h"

#include "tests/store/test_doubles.h"

#include <gtest/gtest.h>

#include <limits>

namespace mnemora::store {
namespace {

using testing::Entry;
using testing::Message;
using testing::RecordingContext;

// A well-formed record with the given names and values, as a reader leaves it.
Gadget recordWith(std::initializer_list<std::pair<const char*, const char*>> properties) {
    Gadget g;
    g.Name = QStringLiteral("Widget");
    const int n = static_cast<int>(properties.size());
    // The four string arrays are dimensioned to n, so entries 1..n exist and entry 0 stays empty.
    for (auto* a : {&g.Propity, &g.Caption, &g.ValueAlpha, &g.PropSource}) a->redim(n);
    g.ValueNum.redim(n);
    g.PropType.redim(n);
    g.PropertyID.redim(n);
    int i = 0;
    for (const auto& [name, value] : properties) {
        ++i;
        g.Propity.set(i, QString::fromUtf8(name));
        g.ValueAlpha.set(i, QString::fromUtf8(value));
        // PropertyIDs start at 101, so a test can tell whether an existing entry's id survived a
        // change.
        g.PropertyID.set(i, 100 + i);
    }
    g.TotalProperties = n;
    return g;
}

// Out-of-range indices give "<missing>", so a failed assertion prints readably instead of
// dereferencing null.
QString nameAt(const Gadget& g, int i) { return g.Propity.at(i) ? *g.Propity.at(i) : QStringLiteral("<missing>"); }
QString valueAt(const Gadget& g, int i) { return g.ValueAlpha.at(i) ? *g.ValueAlpha.at(i) : QStringLiteral("<missing>"); }

TEST(SetMemoryProperty, AddsToANeverDimensionedRecordAsEntryOne) {
    RecordingContext context;
    Gadget g;
    EXPECT_EQ(SetMemoryProperty(g, "Colour", "12 blue", context), "OK");

    EXPECT_EQ(g.TotalProperties, 1);
    for (int ub : {g.Propity.upperBound(), g.Caption.upperBound(), g.ValueAlpha.upperBound(), g.ValueNum.upperBound(),
                   g.PropSource.upperBound(), g.PropType.upperBound()})
        EXPECT_EQ(ub, 1);
    // Adding a property does not dimension PropertyID.
    EXPECT_FALSE(g.PropertyID.isDimensioned());
    EXPECT_EQ(*g.Propity.at(0), "");  // entry 0 stays unused
    EXPECT_EQ(*g.Propity.at(1), "Colour");
    EXPECT_EQ(*g.ValueAlpha.at(1), "12 blue");
    // Only the leading number of "12 blue" lands in ValueNum.
    EXPECT_EQ(*g.ValueNum.at(1), 12);
    EXPECT_EQ(*g.Caption.at(1), "None");
    EXPECT_EQ(*g.PropSource.at(1), "None");
    EXPECT_EQ(*g.PropType.at(1), 99);
    EXPECT_TRUE(context.traces.isEmpty());
    EXPECT_TRUE(context.errors.isEmpty());
}

TEST(SetMemoryProperty, ReplacesByNameIgnoringCaseAndKeepsTheFirstSpelling) {
    RecordingContext context;
    Gadget g = recordWith({{"Size", "1"}, {"Colour", "red"}});
    // "COLOUR" matches "Colour". The stored spelling stays and the value is replaced, and ValueNum
    // becomes 0 because "abc" has no leading number.
    EXPECT_EQ(SetMemoryProperty(g, "COLOUR", "abc", context), "OK");

    EXPECT_EQ(g.TotalProperties, 2);
    EXPECT_EQ(nameAt(g, 2), "Colour");
    EXPECT_EQ(valueAt(g, 2), "abc");
    EXPECT_EQ(*g.ValueNum.at(2), 0);
    EXPECT_EQ(*g.PropType.at(2), 0);  // a replaced property keeps its type
}

TEST(SetMemoryProperty, AddingLeavesPropertyIdAtItsOldSize) {
    RecordingContext context;
    Gadget g = recordWith({{"A", "1"}, {"B", "2"}});
    EXPECT_EQ(SetMemoryProperty(g, "C", "3", context), "OK");
    EXPECT_EQ(g.TotalProperties, 3);
    // PropertyID keeps upper bound 2 while the other arrays grow to 3, and its existing entries
    // are untouched.
    EXPECT_EQ(g.PropertyID.upperBound(), 2);
    EXPECT_EQ(*g.PropertyID.at(2), 102);
    EXPECT_EQ(nameAt(g, 1), "A");
    EXPECT_EQ(nameAt(g, 3), "C");
    EXPECT_EQ(*g.PropType.at(3), 99);
}

TEST(SetMemoryProperty, IsHoldsOneEntryPerValue) {
    RecordingContext context;
    Gadget g;
    // "IS" entries match on name and value, both ignoring case. So "is"/"PERSON" replaces the
    // first entry, "Is"/"Author" appends a second, and an ordinary name "Person" appends a third.
    EXPECT_EQ(SetMemoryProperty(g, "IS", "Person", context), "OK");
    EXPECT_EQ(SetMemoryProperty(g, "is", "PERSON", context), "OK");
    EXPECT_EQ(g.TotalProperties, 1);
    EXPECT_EQ(valueAt(g, 1), "PERSON");

    EXPECT_EQ(SetMemoryProperty(g, "Is", "Author", context), "OK");
    EXPECT_EQ(g.TotalProperties, 2);
    EXPECT_EQ(nameAt(g, 2), "Is");
    EXPECT_EQ(valueAt(g, 2), "Author");

    // An ordinary property named like an "IS" value does not match it.
    EXPECT_EQ(SetMemoryProperty(g, "Person", "x", context), "OK");
    EXPECT_EQ(g.TotalProperties, 3);
}

TEST(SetMemoryProperty, ValuesAndNamesOfAnyContent) {
    RecordingContext context;
    Gadget g;
    // A 200,000-character name and a value holding CR LF, an embedded NUL, quotes, %1 and markup
    // must round-trip unchanged.
    const QString huge(200'000, u'x');
    const QString odd = QString::fromUtf16(u"a\r\nb\0c'\"%1<b>", 13);
    EXPECT_EQ(SetMemoryProperty(g, huge, odd, context), "OK");
    // A null name is matched like any other, so the second call with it replaces rather than
    // appends, and the total stays 2.
    EXPECT_EQ(SetMemoryProperty(g, QString(), huge, context), "OK");
    EXPECT_EQ(SetMemoryProperty(g, QString(), "again", context), "OK");
    EXPECT_EQ(g.TotalProperties, 2);
    EXPECT_EQ(valueAt(g, 1), odd);
    EXPECT_EQ(valueAt(g, 2), "again");
}

// Records from clients may disagree with their own counts. None of these may read outside an
// array; each failing step is recorded once, and the result says whether the value landed.
TEST(SetMemoryProperty, MalformedRecordsAreRecordedNotTrusted) {
    struct Case {
        const char* what;
        std::function<Gadget()> make;
        const char* expectedResult;
        int expectedFailures;
        std::int32_t expectedTotal;
    };
    // Worked cases. A count of 3 with no arrays fails twice and keeps the count. Two names with
    // the values erased appends at 3, growing the value arrays. Three names under a count of 1
    // writes "7" as entry 2, over "B". A count at the int32 maximum fails without wrapping.
    const Case cases[] = {
        {"count but no arrays",
         [] {
             Gadget g;
             g.TotalProperties = 3;
             return g;
         },
         "Error", 2, 3},
        {"names shorter than the count",
         [] {
             Gadget g = recordWith({{"A", "1"}});
             g.TotalProperties = 5;
             return g;
         },
         "Error", 2, 5},
        {"values shorter than the names",
         [] {
             Gadget g = recordWith({{"A", "1"}, {"B", "2"}});
             g.ValueAlpha.erase();
             g.ValueNum.erase();
             return g;
         },
         "OK", 0, 3},
        {"negative count",
         [] {
             Gadget g;
             g.TotalProperties = -1;
             return g;
         },
         "Error", 1, -1},
        {"count at the end of its range",
         [] {
             Gadget g = recordWith({{"A", "1"}});
             g.TotalProperties = std::numeric_limits<std::int32_t>::max();
             return g;
         },
         "Error", 2, std::numeric_limits<std::int32_t>::max()},
        {"arrays longer than the count",
         [] {
             Gadget g = recordWith({{"A", "1"}, {"B", "2"}, {"C", "3"}});
             g.TotalProperties = 1;
             return g;
         },
         "OK", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingContext context;
        Gadget g = c.make();
        EXPECT_EQ(SetMemoryProperty(g, "New", "7", context), c.expectedResult);
        EXPECT_EQ(g.TotalProperties, c.expectedTotal);
        EXPECT_EQ(context.traces.size(), c.expectedFailures);
        // Every failing step goes to both logs with identical entries.
        EXPECT_EQ(context.errors, context.traces);
        if (QString(c.expectedResult) == "OK") {
            EXPECT_EQ(valueAt(g, g.TotalProperties), "7");
        }
    }
}

TEST(SetMemoryProperty, FailureEntriesNameTheRecordPropertyAndValue) {
    RecordingContext context;
    Gadget g = recordWith({{"A", "1"}, {"B", "2"}});
    // Entry 2 now has a name but no value slots. Setting "b" matches it, and both the text write
    // and the number write fail, which gives two identical entries.
    g.ValueAlpha.redim(1);  // entry 2 has a name but no value slots
    g.ValueNum.redim(1);
    EXPECT_EQ(SetMemoryProperty(g, "b", "5", context), "Error");
    // The entry text runs the error description straight into record/property/value, joined by
    // '/'.
    const Entry expected{"Set Property Error", "Error: Subscript out of rangeWidget/b/5"};
    EXPECT_EQ(context.traces, QList<Entry>({expected, expected}));  // the text and the number
    EXPECT_EQ(context.errors, context.traces);
    // A failed replace does not fall through to appending a second "B".
    EXPECT_EQ(g.TotalProperties, 2);  // no second "B"

    RecordingContext overflow;
    Gadget h;
    // "1E999" overflows the numeric conversion. The text is still stored, ValueNum stays 0, one
    // error is logged, and the result is still "OK".
    EXPECT_EQ(SetMemoryProperty(h, "Big", "1E999", overflow), "OK");
    EXPECT_EQ(valueAt(h, 1), "1E999");
    EXPECT_EQ(*h.ValueNum.at(1), 0);
    EXPECT_EQ(overflow.errors, QList<Entry>({{"Set Property Error", "Error: Overflow/Big/1E999"}}));
}

TEST(SetMemoryProperty, FailuresAreSilentWhileTerminating) {
    RecordingContext context;
    // With terminatingFlag set, a failure still returns "Error" but logs nothing.
    context.terminatingFlag = true;
    Gadget g;
    g.TotalProperties = 4;
    EXPECT_EQ(SetMemoryProperty(g, "A", "1", context), "Error");
    EXPECT_TRUE(context.traces.isEmpty());
    EXPECT_TRUE(context.errors.isEmpty());
}

TEST(SetMemoryProperty, ReportsOnlyCallsLongerThanTenSeconds) {
    // Only a duration strictly above ten seconds is reported: 10.0 stays silent, and 10.5 shows
    // the elapsed seconds in the message.
    for (double seconds : {10.0, 10.5}) {
        RecordingContext context;
        context.fakeClock.step = seconds;  // one step between the start and the end reading
        Gadget g;
        EXPECT_EQ(SetMemoryProperty(g, "A", "1", context), "OK");
        if (seconds > 10.0) {
            EXPECT_EQ(context.messages, QList<Message>({{" Time to change Memory Property=10.5",
                                                         "MNEMORAGADGET Debug Error Too Long to change", false}}));
        } else {
            EXPECT_TRUE(context.messages.isEmpty());
        }
    }
}

TEST(GetMemoryProperty, ReturnsTheFirstMatchIgnoringCase) {
    RecordingContext context;
    Gadget g = recordWith({{"A", "1"}, {"Colour", "red"}, {"COLOUR", "blue"}});
    // The first match wins, so "Colour" is found before "COLOUR".
    EXPECT_EQ(GetMemoryProperty(g, "colour", context), "red");
    EXPECT_EQ(GetMemoryProperty(g, "Shape", context), "NOT FOUND");
    // A blank record gives "NOT FOUND" without any message.
    EXPECT_EQ(GetMemoryProperty(Gadget(), "A", context), "NOT FOUND");
    EXPECT_TRUE(context.messages.isEmpty());
}

TEST(GetMemoryProperty, UpperCasesTheCallersVariable) {
    RecordingContext context;
    Gadget g = recordWith({{"straße", "x"}});
    QString name = QStringLiteral("Straße");
    // The name is taken by reference and upper-cased in place. ß becomes SS, so the lookup matches
    // "straße" and the caller's variable ends up as "STRASSE".
    EXPECT_EQ(GetMemoryProperty(g, name, context), "x");
    EXPECT_EQ(name, "STRASSE");
}

TEST(GetMemoryProperty, FindsEntriesBeyondASixteenBitIndex) {
    RecordingContext context;
    // Entry 40,000 lies beyond 32,767, so the lookup must use an index wider than 16 bits.
    constexpr int n = 40'000;
    Gadget g;
    g.Propity.redim(n);
    g.ValueAlpha.redim(n);
    for (int i = 1; i < n; ++i) g.Propity.set(i, QString::number(i));
    g.Propity.set(n, QStringLiteral("Last"));
    g.ValueAlpha.set(n, QStringLiteral("found"));
    g.TotalProperties = n;
    EXPECT_EQ(GetMemoryProperty(g, "last", context), "found");
    EXPECT_TRUE(context.messages.isEmpty());
}

TEST(GetMemoryProperty, AMalformedRecordShowsAReadErrorAndFindsNothing) {
    const Message readError{"Read Property Error: ", "Mnemora ReadProperty Error", false};
    RecordingContext context;
    Gadget countOnly;
    // A count of one billion with no arrays shows one read-error message and finds nothing. A name
    // whose value slot is missing does the same.
    countOnly.TotalProperties = 1'000'000'000;
    EXPECT_EQ(GetMemoryProperty(countOnly, "A", context), "NOT FOUND");
    EXPECT_EQ(context.messages, QList<Message>({readError}));

    RecordingContext second;
    Gadget noValues = recordWith({{"A", "1"}});
    noValues.ValueAlpha.erase();
    EXPECT_EQ(GetMemoryProperty(noValues, "A", second), "NOT FOUND");
    EXPECT_EQ(second.messages, QList<Message>({readError}));
}

// Upper-casing folds ß to SS and é to É but does no accent folding, so é differs from E. Brackets
// are compared literally.
TEST(SameIgnoringCase, ComparesAfterUpperCasing) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"abc", "ABC", true},   {"abc", "abd", false}, {"abc", "abcd", false}, {"", "", true},
        {"ß", "SS", true},      {"straße", "STRASSE", true}, {"é", "É", true}, {"é", "E", false},
        {"a[1", "A[1", true},   {"a", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameIgnoringCase(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace mnemora::store
