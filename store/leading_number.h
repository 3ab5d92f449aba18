// The numeric reading of a text: the classic leading-number parse that gives a property its
// ValueNum and turns MNP1 into an object identifier. It reads the longest leading part of
// the text that forms a number and ignores the rest; a text without one reads as 0.
#pragma once

#include "engine/status.h"

#include <QStringView>

#include <cstdint>

namespace mnemora::store {

// Leading blanks, tabs and line feeds are skipped; then an optional sign, digits with at
// most one decimal point and an optional exponent ("E", sign, digits), or a radix prefix
// "&H" (hexadecimal) or "&O" (octal) with its digits. Up to 4 hexadecimal (6 octal) digits
// read as a 16-bit two's-complement value and up to 8 (11) as a 32-bit one, so "&HFFFF" is
// -1. Fails with "Overflow" (6) when the number is beyond the double range.
Result<double> leadingNumber(QStringView text);

// The object identifier written in `text`: its leading number rounded to the nearest 32-bit
// integer, halves to the even neighbour. Fails with "Overflow" (6) outside the 32-bit range.
Result<std::int32_t> identifierFromText(QStringView text);

}  // namespace mnemora::store
