/*
 * Upper-cases a text one character at a time, recording for each capital the original position it
 * came from and whether it opens that character's capitals.
 */
#include "pools/upper_text.h"

#include <QStringView>

namespace mnemora::pools {

UpperText::UpperText(const QString& original) : original_(original) {
    for (qsizetype i = 0; i < original.size();) {
        // A surrogate pair is upper-cased as one character; a lone high surrogate at the end is
        // taken alone.
        const qsizetype width = original.at(i).isHighSurrogate() && i + 1 < original.size() ? 2 : 1;
        const QString capitals = QStringView(original).mid(i, width).toString().toUpper();
        for (qsizetype k = 0; k < capitals.size(); ++k) {
            starts_.push_back(i);
            first_.push_back(k == 0);
        }
        upper_ += capitals;
        i += width;
    }
}

qsizetype UpperText::originalPos(qsizetype upperPos) const {
    if (upperPos <= 0) return 0;
    for (qsizetype p = upperPos; p < qsizetype(starts_.size()); ++p) {
        // Example: "ßa" gives "SSA" with starts 0,0,1 and first true,false,true; upperPos 1 skips
        // the second S and returns 1.
        if (first_[std::size_t(p)]) return starts_[std::size_t(p)];
    }
    return original_.size();
}

}  // namespace mnemora::pools
