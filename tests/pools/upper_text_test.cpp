// Positions found in a text's capitals, mapped back to the text as written, where the
// capitals of a character may be longer than the character.
#include "pools/upper_text.h"

#include <gtest/gtest.h>

namespace mnemora::pools {
namespace {

TEST(UpperTextTest, TheTextAfterAKeywordFoundInCapitalsIsTakenAsWritten) {
    struct Case {
        const char16_t* text;
        const char16_t* keyword;
        const char16_t* after;  // the text as written after the keyword and one more character
    } cases[] = {
        {u"IN C:\\Data\\a.mem", u"IN", u"C:\\Data\\a.mem"},
        {u"in Straße\\Großß.mem", u"IN", u"Straße\\Großß.mem"},
        {u"Maßstab FROM Großß", u"FROM", u"Großß"},      // capitals longer before the keyword
        {u"ﬁle ﬂow FROM ﬁn.mem", u"FROM", u"ﬁn.mem"},   // ligatures
        {u"𐐨𐐨 FROM 𐐨.mem", u"FROM", u"𐐨.mem"},          // a character of two code units
        {u"ﬁn", u"IN", u""},                               // the keyword inside one character's capitals
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        const UpperText upper(text);
        EXPECT_EQ(upper.upper(), text.toUpper());
        const qsizetype at = upper.upper().indexOf(QString::fromUtf16(c.keyword));
        ASSERT_GE(at, 0);
        EXPECT_EQ(upper.originalFrom(at + QString::fromUtf16(c.keyword).size() + 1), QString::fromUtf16(c.after));
    }
}

TEST(UpperTextTest, PositionsInsideOneCharactersCapitalsMoveToTheNextCharacter) {
    const UpperText upper(QStringLiteral("aßb"));  // capitals "ASSB"
    EXPECT_EQ(upper.originalPos(0), 0);
    EXPECT_EQ(upper.originalPos(1), 1);
    EXPECT_EQ(upper.originalPos(2), 2);  // the second S of ß
    EXPECT_EQ(upper.originalPos(3), 2);
    EXPECT_EQ(upper.originalPos(4), 3);
    EXPECT_EQ(upper.originalPos(99), 3);
}

}  // namespace
}  // namespace mnemora::pools
