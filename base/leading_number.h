// The numeric reading of a text: the classic leading-number parse, the one place that turns
// a text into a number. It gives a property its ValueNum, turns MNP1 into an object
// identifier and is the query dialect's Val. It reads the longest leading part of the text
// that forms a number and ignores the rest; a text without one reads as 0.
#pragma once

#include "base/status.h"

#include <QStringView>

#include <cstdint>

namespace mnemora {

// Blanks, tabs and line feeds are skipped wherever they stand ("1 000" is 1000, "- 5" is
// -5); then an optional sign, digits with at most one decimal point and an optional
// exponent ("E" or "D", sign, digits), or a radix prefix "&H" (hexadecimal) or "&O" (octal)
// with its digits. The first character that cannot continue the number ends it. A radix
// number up to 16 bits reads as a 16-bit two's-complement value and up to 32 bits as a
// 32-bit one, so "&HFFFF" is -1. Fails with "Overflow" (6) when a radix number is beyond 32
// bits or a decimal one beyond the double range.
Result<double> leadingNumber(QStringView text);

// The object identifier written in `text`: its leading number rounded to the nearest 32-bit
// integer, halves to the even neighbour. Fails with "Overflow" (6) outside the 32-bit range.
Result<std::int32_t> identifierFromText(QStringView text);

}  // namespace mnemora
