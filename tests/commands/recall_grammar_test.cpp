// The RECALL request as text: form selection order, the criteria and their WHERE text, the
// "NAMES CONTAINING" text and the pool MNP2 names.
#include "commands/recall_grammar.h"
#include "tests/store/test_doubles.h"

#include <gtest/gtest.h>

namespace mnemora::testing {
namespace {

using commands::recall::Form;

// Each case gives formOf the upper-cased request, the current pool index and the development flag,
// and names the form expected. The cases are ordered so that a request also matching another
// form's prefix shows which test wins: "NAMES WITH: A=1" lands on NamesByCriteria, not Names, and
// "COUNT OF X WITH: A=1" stays CountOf.
TEST(RecallGrammar, FormsAreTriedInTheirOrder) {
    struct Case {
        const char* u1;
        int pool;
        // With pool 0 current, the two property-name forms are chosen only when this flag is set;
        // otherwise the request falls through to ByName.
        bool development;
        Form form;
    } cases[] = {
        {"SELECT NAME FROM OBJECTS", 1, false, Form::Select},
        {"SELECT", 1, false, Form::ByName},  // the keyword needs its blank
        {"ALL MEMORIES POOLS", 0, false, Form::AllMemoriesPools},
        {"LAST OBJECTID", 1, false, Form::LastObjectId},
        {"COUNT OBJECTS", 1, false, Form::CountObjects},
        {"NAMES", 1, false, Form::Names},
        {"ANY NAME WITH: COLOUR=RED", 1, false, Form::ValueSearch},
        {"ANY NAME COLOUR=RED", 1, false, Form::ByName},
        {"PROPERTY NAMES WITHOUT LINES", 1, false, Form::PropertyNamesWithoutLines},
        {"PROPERTY NAMES", 1, false, Form::PropertyNames},
        {"PROPERTY NAMES X", 1, false, Form::PropertyNames},
        {"PROPERTY NAMES", 0, false, Form::ByName},  // the registry's property names need development mode
        {"PROPERTY NAMES WITHOUT LINES", 0, true, Form::PropertyNamesWithoutLines},
        {"NAMES WITH: A=1", 1, false, Form::NamesByCriteria},
        {"NAMES CONTAINING \"X\" WITH: A=1", 1, false, Form::NamesByCriteria},
        {"NAMES CONTAINING \"X\"", 1, false, Form::NamesContaining},
        {"COUNT PROPERTIES", 1, false, Form::CountProperties},
        {"COUNT OF COLOUR", 1, false, Form::CountOf},
        {"VALUES OF COLOUR", 1, false, Form::ValuesOf},
        {"WIDGET WITH: A=1", 1, false, Form::ByNameAndCriteria},
        {"COUNT OF X WITH: A=1", 1, false, Form::CountOf},
        {"WIDGET WITH:A=1", 1, false, Form::ByName},  // " WITH: " needs both blanks
        {"", 1, false, Form::ByName},
    };
    // SCOPED_TRACE names the failing request, since one test body checks every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u1);
        EXPECT_EQ(commands::recall::formOf(QString::fromUtf8(c.u1), c.pool, c.development), c.form);
    }
}

// The expected WHERE texts show each item as a Property/ValueAlpha pair joined by AND, and an item
// without "=" matching any value through like "*". Lists of two or more items get a trailing OR
// clause that splits the whole list at its first "=" into one property and one value. For example,
// "Colour, Size" has no "=", so that clause is Property="Colour, Size" with ValueAlpha "*".
TEST(RecallGrammar, CriteriaBuildTheWhereTextWithClientTextAsData) {
    struct Case {
        const char* list;
        char delimiter;
        const char* where;
        // An empty item between two commas still counts, so "A=1,,B=2" yields 3 criteria with
        // Property="" in the middle.
        int criteria;
    } cases[] = {
        {"Colour=Red", '"', R"( WHERE  (Props.Property="Colour") AND (Props.ValueAlpha="Red"))", 1},
        {"Colour", '"', R"( WHERE  (Props.Property="Colour") AND (Props.ValueAlpha like "*"))", 1},
        {"Colour=Red, Size",
         '"',
         R"( WHERE  (Props.Property="Colour") AND (Props.ValueAlpha="Red") AND (Props.Property="Size") AND )"
         R"((Props.ValueAlpha like "*") OR ((Props.Property="Colour") AND (Props.ValueAlpha= "Red, Size")))",
         2},
        {"Colour, Size",
         '"',
         R"( WHERE  (Props.Property="Colour") AND (Props.ValueAlpha like "*") AND (Props.Property="Size") AND )"
         R"((Props.ValueAlpha like "*") OR ((Props.Property="Colour, Size") AND (Props.ValueAlpha= "*")))",
         2},
        // A list holding a double quote is delimited with single quotes, and the reverse.
        {R"(Say="Hi")", '\'', R"( WHERE  (Props.Property='Say') AND (Props.ValueAlpha='"Hi"'))", 1},
        {"Name=O'Brien", '"', R"( WHERE  (Props.Property="Name") AND (Props.ValueAlpha="O'Brien"))", 1},
        // Both quotes: the delimiter inside the text is doubled, so it cannot end the literal.
        {R"(A=O'Brien ") OR (1=1)", '"',
         R"( WHERE  (Props.Property="A") AND (Props.ValueAlpha="O'Brien "") OR (1=1"))", 1},
        {"Formula=a=b", '"', R"( WHERE  (Props.Property="Formula") AND (Props.ValueAlpha="a=b"))", 1},
        {"A=1,,B=2",
         '"',
         R"( WHERE  (Props.Property="A") AND (Props.ValueAlpha="1") AND (Props.Property="") AND )"
         R"((Props.ValueAlpha like "*") AND (Props.Property="B") AND (Props.ValueAlpha="2") OR )"
         R"(((Props.Property="A") AND (Props.ValueAlpha= "1,,B=2")))",
         3},
        {"", '"', " WHERE ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const auto clause = commands::recall::parseCriteria(QString::fromUtf8(c.list));
        EXPECT_EQ(clause.delimiter, QChar(c.delimiter));
        EXPECT_EQ(clause.where, QString::fromUtf8(c.where));
        EXPECT_EQ(int(clause.criteria.size()), c.criteria);
    }
}

// searchWhere keeps the AND chain only when one Props row could meet every criterion at once.
// "Colour=Red, Size" names two properties, and "Colour=Red, Colour=Blue" names two values of one
// property, so both keep only the whole-list clause. Criteria that differ only in letter case keep
// the chain, since one row may meet both.
TEST(RecallGrammar, TheSqlPassKeepsOnlyWhatOneRowCanMeet) {
    struct Case {
        const char* list;
        const char* searchWhere;
    } cases[] = {
        {"Colour=Red", R"( WHERE  (Props.Property="Colour") AND (Props.ValueAlpha="Red"))"},
        {"Colour=Red, Size", R"( WHERE ((Props.Property="Colour") AND (Props.ValueAlpha= "Red, Size")))"},
        {"Colour=Red, Colour=Blue", R"( WHERE ((Props.Property="Colour") AND (Props.ValueAlpha= "Red, Colour=Blue")))"},
        // The same property and value in other letter case can meet both on one row.
        {"Colour=Red, colour=RED",
         R"( WHERE  (Props.Property="Colour") AND (Props.ValueAlpha="Red") AND (Props.Property="colour") AND )"
         R"((Props.ValueAlpha="RED") OR ((Props.Property="Colour") AND (Props.ValueAlpha= "Red, colour=RED")))"},
        {"Colour, colour=Red",
         R"( WHERE  (Props.Property="Colour") AND (Props.ValueAlpha like "*") AND (Props.Property="colour") AND )"
         R"((Props.ValueAlpha="Red") OR ((Props.Property="Colour, colour") AND (Props.ValueAlpha= "Red")))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(commands::recall::parseCriteria(QString::fromUtf8(c.list)).searchWhere, QString::fromUtf8(c.searchWhere));
    }
}

// Items are split at commas and trimmed at both ends and around their first "=". A value keeps any
// later "=" and its inner blanks, and an item with no "=" has an empty value.
TEST(RecallGrammar, CriteriaItemsAreTrimmedPairs) {
    const auto clause = commands::recall::parseCriteria(QStringLiteral(" Colour = Dark Red , Size,Formula=a=b"));
    ASSERT_EQ(clause.criteria.size(), 3u);
    EXPECT_EQ(clause.criteria[0].property, QStringLiteral("Colour"));
    EXPECT_EQ(clause.criteria[0].value, QStringLiteral("Dark Red"));
    EXPECT_EQ(clause.criteria[1].property, QStringLiteral("Size"));
    EXPECT_TRUE(clause.criteria[1].value.isEmpty());
    EXPECT_EQ(clause.criteria[2].value, QStringLiteral("a=b"));
}

// Each helper takes the request as typed and, where given, its upper-cased copy. The upper copy
// finds the keyword and the typed text supplies the returned characters, so letter case survives,
// as "Colour=Red" shows.
TEST(RecallGrammar, TextsCutFromTheRequest) {
    using commands::recall::containsTextOf;
    using commands::recall::criteriaListOf;
    using commands::recall::poolTextOf;
    EXPECT_EQ(criteriaListOf(QStringLiteral("Widget with:  Colour=Red "), QStringLiteral("WIDGET WITH:  COLOUR=RED ")),
              QStringLiteral("Colour=Red"));
    // A request with no " WITH:" gives an empty QString rather than a failure.
    EXPECT_EQ(criteriaListOf(QStringLiteral("Widget"), QStringLiteral("WIDGET")), QString());

    // containsTextOf returns the first double-quoted run after CONTAINING. An empty pair of quotes
    // gives an empty text, while a missing or unclosed quote gives a result that tests false.
    EXPECT_EQ(containsTextOf(QStringLiteral("NAMES CONTAINING \"AB C\" AND \"D\"")), QStringLiteral("AB C"));
    EXPECT_EQ(containsTextOf(QStringLiteral("NAMES CONTAINING \"\"")), QString());
    EXPECT_FALSE(containsTextOf(QStringLiteral("NAMES CONTAINING ABC")));
    EXPECT_FALSE(containsTextOf(QStringLiteral("NAMES CONTAINING \"ABC")));

    // poolTextOf drops a leading FROM keyword and the blanks around the name, and also accepts a
    // bare pool name; empty input gives an empty name.
    EXPECT_EQ(poolTextOf(QStringLiteral("from  TWO.MEM "), QStringLiteral("FROM  TWO.MEM ")), QStringLiteral("TWO.MEM"));
    EXPECT_EQ(poolTextOf(QStringLiteral(" TWO.MEM"), QStringLiteral(" TWO.MEM")), QStringLiteral("TWO.MEM"));
    EXPECT_EQ(poolTextOf(QString(), QString()), QString());
}

}  // namespace
}  // namespace mnemora::testing
