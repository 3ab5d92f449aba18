/*
 * Parses the dialect's LIKE patterns into Elements and matches text against them without regard to
 * letter case. parse turns the pattern text into a flat element list. A Matcher expands every
 * literal into the units of its folded form, so matching compares units rather than characters.
 * matchUnits walks those items over the text's units, backtracking only to the last `*`.
 * Matcher::matches chooses an ASCII path, where each character is one unit, or a folded path,
 * where one character may span several units.
 */
#include "engine/sqlite/like_pattern.h"

#include "engine/sqlite/text_key.h"

#include <algorithm>

namespace mnemora::engine::sqlite {

namespace likepattern {

namespace {

Element element(Element::Kind kind, char16_t ch = 0) {
    Element e;
    e.kind = kind;
    e.ch = ch;
    return e;
}

}  // namespace

std::optional<Pattern> parse(QStringView pattern) {
    Pattern out;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = pattern[i].unicode();
        if (c == u'*') {
            // Runs of `*` collapse into one AnyString, so "a**b" gives Literal a, AnyString,
            // Literal b, and the matcher never meets two stars in a row.
            if (out.empty() || out.back().kind != Element::AnyString) out.push_back(element(Element::AnyString));
            ++i;
        } else if (c == u'?') {
            out.push_back(element(Element::AnyChar));
            ++i;
        } else if (c == u'#') {
            out.push_back(element(Element::Digit));
            ++i;
        } else if (c == u'[') {
            // The list ends at the first `]` after the `[`, so `]` cannot be a member; "[a" with
            // no `]` makes the whole pattern invalid.
            const qsizetype close = pattern.indexOf(u']', i + 1);
            if (close < 0) return std::nullopt;
            QStringView body = pattern.mid(i + 1, close - i - 1);
            i = close + 1;
            if (body.isEmpty()) continue;  // [] stands for nothing at all
            Element list = element(Element::CharList);
            // Only a leading `!` negates; a `!` elsewhere in the body is a plain member.
            if (body[0] == u'!') {
                if (body.size() == 1) {  // [!] is the character itself
                    out.push_back(element(Element::Literal, u'!'));
                    continue;
                }
                list.negated = true;
                body = body.mid(1);
            }
            for (qsizetype k = 0; k < body.size();) {
                const char16_t a = body[k].unicode();
                // A range needs a character on both sides of `-`: "[a-]" gives the members a and
                // -, and "[-z]" gives - and z.
                if (k + 2 < body.size() && body[k + 1] == u'-') {
                    const char16_t b = body[k + 2].unicode();
                    // "[z-a]" fails the whole parse rather than matching nothing.
                    if (b < a) return std::nullopt;
                    list.ranges.emplace_back(a, b);
                    k += 3;
                } else {
                    list.ranges.emplace_back(a, a);
                    ++k;
                }
            }
            out.push_back(std::move(list));
        } else {
            out.push_back(element(Element::Literal, c));
            ++i;
        }
    }
    return out;
}

namespace {

bool inRanges(const Element& e, char16_t c) {
    for (const auto& [from, to] : e.ranges) {
        if (c >= from && c <= to) return true;
    }
    return false;
}

// One character of the text against ?, # or a [list].
bool charMatches(const Element& e, char16_t c) {
    // Literal and AnyString fall through to false: literals are compared unit by unit and stars
    // are handled by matchUnits, so neither reaches here.
    switch (e.kind) {
    case Element::AnyChar:
        return true;
    case Element::Digit:
        return c >= u'0' && c <= u'9';
    case Element::CharList: {
        const QChar q(c);
        // Members keep their written case, so the character is tried as given and in its
        // case-folded, upper and lower forms: "[a-c]" matches "B" through its lower form b.
        const bool found = inRanges(e, c) || inRanges(e, q.toCaseFolded().unicode()) ||
                           inRanges(e, q.toUpper().unicode()) || inRanges(e, q.toLower().unicode());
        // The inequality flips the result for a negated list: "[!0-9]" matches "x" because found
        // is false and negated is true.
        return found != e.negated;
    }
    case Element::Literal:
    case Element::AnyString:
        break;
    }
    return false;
}

}  // namespace

// A non-literal element becomes one item pointing at the element. Each literal becomes one item
// per UTF-16 unit that appendFolded writes for it, with a null element, so a literal whose folded
// form has two units takes two items. The pointers refer into `pattern`, which must outlive the
// items.
std::vector<Matcher::Item> Matcher::expand(const Pattern& pattern) {
    std::vector<Item> items;
    items.reserve(pattern.size());
    QString folded;
    for (const Element& e : pattern) {
        if (e.kind != Element::Literal) {
            items.push_back({&e, 0});
            continue;
        }
        folded.clear();
        appendFolded(e.ch, folded);
        for (const QChar unit : std::as_const(folded)) items.push_back({nullptr, unit.unicode()});
    }
    return items;
}

namespace {

using Item = Matcher::Item;

// `units` is the upper-cased text; unitsOf(t) is the number of units the character at
// unit t became (0 when t is inside a character), original(t) that character.
template <typename UnitsOf, typename Original>
bool matchUnits(const std::vector<Item>& items, QStringView units, UnitsOf unitsOf, Original original) {
    // Every item but `*` takes a fixed number of units where it starts, so remembering the
    // last `*` is enough: on a mismatch it swallows one more unit and the rest is tried again.
    const size_t pn = items.size();
    const qsizetype tn = units.size();
    size_t p = 0;
    qsizetype t = 0;
    bool star = false;
    size_t afterStar = 0;
    qsizetype starT = 0;
    // Example: items [*, A] on units "BA": the star records afterStar 1 and starT 0. A fails on B,
    // so the star takes B (t = 1), then A matches, and the loop ends with p == pn.
    while (t < tn) {
        if (p < pn && items[p].element && items[p].element->kind == Element::AnyString) {
            star = true;
            afterStar = ++p;
            starT = t;
            continue;
        }
        if (p < pn) {
            const Item& item = items[p];
            if (!item.element) {
                if (units[t].unicode() == item.unit) {
                    ++p;
                    ++t;
                    continue;
                }
            } else if (const qsizetype n = unitsOf(t); n > 0 && charMatches(*item.element, original(t))) {
                ++p;
                t += n;
                continue;
            }
        }
        // With no star seen, any mismatch is final.
        if (!star) return false;
        p = afterStar;
        t = ++starT;
    }
    while (p < pn && items[p].element && items[p].element->kind == Element::AnyString) ++p;
    // Once the text is used up, trailing stars match nothing and any other item left means no
    // match, so "*" matches "" but "?" does not.
    return p == pn;
}

}  // namespace

// pattern_ is declared before items_, so it has already been moved in when expand takes pointers
// into it; reordering the two members would leave the items pointing at the moved-from argument.
Matcher::Matcher(Pattern pattern) : pattern_(std::move(pattern)), items_(expand(pattern_)) {}

// Builds and expands a Matcher on every call; a Matcher that is kept does this once.
bool matches(const Pattern& pattern, QStringView text) { return Matcher(pattern).matches(text); }

bool Matcher::matches(QStringView text) const {
    const std::vector<Item>& items = items_;
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        QString units(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            // Only a-z change, by subtracting 32 (u'q', 0x71, becomes u'Q', 0x51); every other
            // unit is kept.
            units[i] = QChar((c >= u'a' && c <= u'z') ? char16_t(c - 32) : c);
        }
        return matchUnits(items, units, [](qsizetype) { return qsizetype(1); },
                          [&](qsizetype t) { return text[t].unicode(); });
    }
    const FoldedText folded = foldText(text);
    const auto unitsOf = [&](qsizetype t) -> qsizetype {
        // Example: with "ß" folded to "SS", boundary is true at the first S and false at the
        // second, so unitsOf gives 2 there and 0 at the second, and `?` consumes both units.
        if (!folded.boundary[std::size_t(t)]) return 0;
        qsizetype k = t + 1;
        while (k < folded.units.size() && !folded.boundary[std::size_t(k)]) ++k;
        return k - t;
    };
    // original maps a unit back through starts to the text character it came from, which is what
    // ?, # and lists test.
    return matchUnits(items, folded.units, unitsOf,
                      [&](qsizetype t) { return text[folded.starts[std::size_t(t)]].unicode(); });
}

}  // namespace likepattern

}  // namespace mnemora::engine::sqlite
