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
// Letter case is ignored by the engine's rule (text_key.h): text and literals compare
// upper-cased, and a character that upper-cases to several ("ß" to "SS") is still one
// character for ?, # and a [list].
bool matches(const Pattern& pattern, QStringView text);

// A pattern prepared once for matching many texts.
class Matcher {
public:
    explicit Matcher(Pattern pattern);
    Matcher(Matcher&&) = default;  // the items keep pointing into the moved pattern's elements
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;
    bool matches(QStringView text) const;

    struct Item {
        const Element* element;  // nullptr: one unit of a literal's upper-casing
        char16_t unit;
    };

private:
    static std::vector<Item> expand(const Pattern& pattern);
    Pattern pattern_;
    std::vector<Item> items_;  // points into pattern_
};

}  // namespace likepattern

}  // namespace mnemora::engine::sqlite
