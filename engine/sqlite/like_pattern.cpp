#include "engine/sqlite/like_pattern.h"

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
            if (out.empty() || out.back().kind != Element::AnyString) out.push_back(element(Element::AnyString));
            ++i;
        } else if (c == u'?') {
            out.push_back(element(Element::AnyChar));
            ++i;
        } else if (c == u'#') {
            out.push_back(element(Element::Digit));
            ++i;
        } else if (c == u'[') {
            const qsizetype close = pattern.indexOf(u']', i + 1);
            if (close < 0) return std::nullopt;
            QStringView body = pattern.mid(i + 1, close - i - 1);
            i = close + 1;
            if (body.isEmpty()) continue;  // [] stands for nothing at all
            Element list = element(Element::CharList);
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
                if (k + 2 < body.size() && body[k + 1] == u'-') {
                    const char16_t b = body[k + 2].unicode();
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

char16_t fold(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

bool inRanges(const Element& e, char16_t c) {
    for (const auto& [from, to] : e.ranges) {
        if (c >= from && c <= to) return true;
    }
    return false;
}

bool elementMatches(const Element& e, char16_t c) {
    switch (e.kind) {
    case Element::Literal:
        return c == e.ch || fold(c) == fold(e.ch);
    case Element::AnyChar:
        return true;
    case Element::Digit:
        return c >= u'0' && c <= u'9';
    case Element::CharList: {
        const QChar q(c);
        const bool found = inRanges(e, c) || inRanges(e, fold(c)) || inRanges(e, q.toUpper().unicode()) ||
                           inRanges(e, q.toLower().unicode());
        return found != e.negated;
    }
    case Element::AnyString:
        break;
    }
    return false;
}

}  // namespace

bool matches(const Pattern& pattern, QStringView text) {
    // Every element but `*` takes exactly one character, so remembering the last `*` is
    // enough: on a mismatch it swallows one more character and the rest is tried again.
    const size_t pn = pattern.size();
    const qsizetype tn = text.size();
    size_t p = 0;
    qsizetype t = 0;
    bool star = false;
    size_t afterStar = 0;
    qsizetype starT = 0;
    while (t < tn) {
        if (p < pn && pattern[p].kind == Element::AnyString) {
            star = true;
            afterStar = ++p;
            starT = t;
            continue;
        }
        if (p < pn && elementMatches(pattern[p], text[t].unicode())) {
            ++p;
            ++t;
            continue;
        }
        if (!star) return false;
        p = afterStar;
        t = ++starT;
    }
    while (p < pn && pattern[p].kind == Element::AnyString) ++p;
    return p == pn;
}

}  // namespace likepattern

}  // namespace mnemora::engine::sqlite
