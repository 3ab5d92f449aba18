/*
 * Reads the leading number of a text. After skipping blanks, an "&H"/"&O" prefix goes to
 * radixNumber. Otherwise the sign, digits, point and exponent are copied into an ASCII literal for
 * std::from_chars. Digit counts kept on the way give the decimal order of magnitude, which tells
 * overflow from underflow when from_chars reports out of range. identifierFromText rounds that
 * reading to a 32-bit identifier.
 */
#include "store/leading_number.h"

#include "engine/errors.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace mnemora::store {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// "&H" and "&O" numbers: short ones are integers of the classic 16- and 32-bit types and
// wrap to negative when their top bit is set.
double radixNumber(QStringView digits, int radix) {
    // `value` takes every digit in double precision; `bits` holds the first 16 exactly. For
    // example "FFFF" (4 digits, 0xFFFF) reads -1 and "10000" (5 digits) reads 65536. Octal
    // "777777" (0x3FFFF) is past 16 bits, so it reads 262143.
    int count = 0;
    double value = 0;
    std::uint64_t bits = 0;
    for (QChar c : digits) {
        const int d = radix == 16 ? hexValue(c) : (c >= u'0' && c <= u'7' ? c.unicode() - u'0' : -1);
        // Digits end at the first other character; with none the result is 0.
        if (d < 0) break;
        value = value * radix + d;
        if (count < 16) bits = bits * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        ++count;
    }
    const int shortDigits = radix == 16 ? 4 : 6;
    const int longDigits = radix == 16 ? 8 : 11;
    if (count <= shortDigits && bits <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
    if (count <= longDigits && bits <= 0xFFFFFFFFull)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    return value;
}

}  // namespace

Result<double> leadingNumber(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;

    if (i + 1 < n && text[i] == u'&') {
        const QChar radix = text[i + 1].toUpper();
        // An "&" followed by any other letter reads as 0. A lone trailing "&" skips this branch
        // and reads 0 below.
        if (radix != u'H' && radix != u'O') return 0.0;
        const double value = radixNumber(text.mid(i + 2), radix == u'H' ? 16 : 8);
        // Only a digit run long enough to exceed the double range gets here.
        if (!std::isfinite(value)) return engine::errors::overflow();
        return value;
    }

    std::string literal;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') literal += '-';
        ++i;
    }
    int mantissaDigits = 0;
    // Example: "0.00123" has 2 zeros after the point, so its order is -3. "123.4" has 3 integer
    // digits, so its order is 2.
    int intDigitsAfterZeros = 0;     // integer digits from the first non-zero one on
    int fractionZerosBeforeDigit = 0;  // zeros after the point before the first non-zero digit
    bool seenNonZero = false;
    bool seenPoint = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            literal += static_cast<char>(c.unicode());
            ++mantissaDigits;
            if (c != u'0') seenNonZero = true;
            if (!seenPoint && seenNonZero) ++intDigitsAfterZeros;
            if (seenPoint && !seenNonZero) ++fractionZerosBeforeDigit;
        } else if (c == u'.' && !seenPoint) {
            literal += '.';
            seenPoint = true;
        } else {
            break;
        }
    }
    // With no mantissa digit, as in "-", "." or "E5", the text reads 0 before any exponent is
    // looked at.
    if (mantissaDigits == 0) return 0.0;

    long long exponent = 0;
    // An "E" without digits after it is left out: "12E+" reads 12.
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        qsizetype j = i + 1;
        bool negative = false;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) negative = text[j++] == u'-';
        if (j < n && isDigit(text[j])) {
            literal += negative ? "e-" : "e";
            for (; j < n && isDigit(text[j]); ++j) {
                literal += static_cast<char>(text[j].unicode());
                // The exponent stops growing past 1e9, so it cannot overflow; it only feeds the
                // order estimate, while the literal keeps every digit.
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[j].unicode() - u'0');
            }
            if (negative) exponent = -exponent;
        }
    }
    // All-zero mantissas read 0 whatever the exponent, so "0E999999" is not reported as overflow.
    if (!seenNonZero) return 0.0;

    double value = 0;
    const char* first = literal.data();
    if (*first == '-') ++first;  // from_chars reads the sign itself only for '-'; keep it simple
    const auto [end, ec] = std::from_chars(first, literal.data() + literal.size(), value);
    (void)end;
    // "1E400" has order 0+400, so it overflows. "0.001E-400" has order -403 and reads 0.
    if (ec == std::errc::result_out_of_range) {
        // The decimal order of magnitude tells overflow from underflow (which reads as 0).
        const long long order = intDigitsAfterZeros > 0 ? intDigitsAfterZeros - 1 + exponent
                                                        : -fractionZerosBeforeDigit - 1 + exponent;
        if (order < 0) return 0.0;
        return engine::errors::overflow();
    }
    if (ec != std::errc() || !std::isfinite(value)) return engine::errors::overflow();
    return literal.front() == '-' ? -value : value;
}

Result<std::int32_t> identifierFromText(QStringView text) {
    Result<double> number = leadingNumber(text);
    if (!number) return number.error();
    // "2.5" rounds to 2 and "3.5" to 4.
    const double rounded = std::nearbyint(*number);  // the default rounding: halves to even
    // "2147483648" fails; "-2147483648.5" rounds to the even -2147483648 and fits.
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        return engine::errors::overflow();
    return static_cast<std::int32_t>(rounded);
}

}  // namespace mnemora::store
