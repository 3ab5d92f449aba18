// A text in capitals that remembers where each of its characters came from. Upper-casing
// may lengthen a text ("ß" gives "SS", "ﬁ" gives "FI"), so a position found in the capitals
// must be mapped back before it is applied to the text as it was written.
#pragma once

#include <QString>

#include <vector>

namespace mnemora::pools {

class UpperText {
public:
    explicit UpperText(const QString& original);

    // The capitals, the same as original.toUpper().
    const QString& upper() const { return upper_; }
    // The position in the original text of the first character whose capitals begin at or
    // after `upperPos`; the original's length when there is none.
    qsizetype originalPos(qsizetype upperPos) const;
    // The original text from `originalPos(upperPos)` on.
    QString originalFrom(qsizetype upperPos) const { return original_.mid(originalPos(upperPos)); }

private:
    QString original_;
    QString upper_;
    std::vector<qsizetype> starts_;  // per upper position: the original position it came from
    std::vector<bool> first_;        // per upper position: whether it begins that character's capitals
};

}  // namespace mnemora::pools
