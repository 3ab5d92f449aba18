// The SQL dialect's LIKE patterns: `*` any text, `?` one character, `#` one digit,
// `[list]` and `[!list]` character lists with ranges. Shared by the translator (which turns
// simple patterns into SQLite's own LIKE) and the registered jet_like function.
#pragma once

#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace mnemora::engine::sqlite {

// The dialect's LIKE patterns, shared by the translator and jet_like.
namespace likepattern {

struct Element {
    enum Kind { Literal, AnyString, AnyChar, Digit, CharList };
    Kind kind = Literal;
    char16_t ch = 0;                                   // Literal
    bool negated = false;                              // CharList: [!...]
    std::vector<std::pair<char16_t, char16_t>> ranges;  // CharList: single chars are a-a
};
using Pattern = std::vector<Element>;

// nullopt for an invalid pattern (an unclosed `[` or a descending range such as [z-a]).
std::optional<Pattern> parse(QStringView pattern);
// Letter case is ignored, as in the database's text comparison.
bool matches(const Pattern& pattern, QStringView text);

}  // namespace likepattern

}  // namespace mnemora::engine::sqlite
