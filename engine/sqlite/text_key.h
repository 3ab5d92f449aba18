// Letter case, one rule for the whole engine: two texts are equal ignoring case when their
// full Unicode upper-casing is equal (QString::toUpper, the rule of the server's own
// comparisons: "ß" equals "SS", dotless "ı" equals "I", "Σ" equals "σ" and "ς").
//
// The folded key of a text is its upper-casing with the ASCII letters then written small,
// so that plain ASCII text keeps the order it had under SQLite's NOCASE. Keys compare as
// plain UTF-8 bytes (code point order); the key index, the text_case collation used in
// translated SQL, LIKE and InStr all follow the same rule.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <vector>

struct sqlite3;

namespace mnemora::engine::sqlite {

// The folded key of `text`.
QString textKey(QStringView text);
// A key value for binding: text is folded, anything else (numbers, Null) stays as it is.
QVariant textKeyValue(const QVariant& value);

// Text split into folded units: every character becomes its upper-casing (one or more
// units); `starts[i]` is the position in the original text of the character unit i comes
// from, and `boundary[i]` says whether unit i is the first of that character's units.
struct FoldedText {
    QString units;
    std::vector<qsizetype> starts;
    std::vector<bool> boundary;
};
FoldedText foldText(QStringView text);
// The upper-casing of one UTF-16 unit (several units for "ß" and the like).
void appendFolded(char16_t unit, QString& out);

// Registers text_key(value) (the folded key, for the engine's triggers and its upgrade)
// and the collation text_case (for translated SQL) on a connection.
void registerTextKey(sqlite3* db);

inline constexpr const char* kTextCaseCollation = "text_case";

}  // namespace mnemora::engine::sqlite
