/*
 * Reads the longest numeric prefix of a text. A Reader skips blanks, tabs and line feeds on each
 * peek. Radix digits fold into a 64-bit accumulator, while decimal digits, the point and a rebuilt
 * exponent are copied without sign into an ASCII literal for std::from_chars. identifierFromText
 * rounds that result into the 32-bit range.
 */
#include "base/leading_number.h"

#include "base/classic_errors.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace mnemora {

namespace {

// Walks the text with blanks, tabs and line feeds skipped.
class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    // The next character that counts, or a null character at the end.
    QChar peek() {
        while (i_ < text_.size() && (text_[i_] == u' ' || text_[i_] == u'\t' || text_[i_] == u'\n')) ++i_;
        // Skipping happens in peek, so blanks between any two characters vanish: "1 000" yields
        // the digits 1, 0, 0, 0.
        return i_ < text_.size() ? text_[i_] : QChar();
    }
    void take() { ++i_; }
    qsizetype mark() const { return i_; }
    void reset(qsizetype mark) { i_ = mark; }

private:
    QStringView text_;
    qsizetype i_ = 0;
};

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int digitValue(QChar c, int radix) {
    const char16_t u = c.unicode();
    int d = -1;
    if (u >= u'0' && u <= u'9') d = u - u'0';
    if (radix == 16 && u >= u'a' && u <= u'f') d = u - u'a' + 10;
    if (radix == 16 && u >= u'A' && u <= u'F') d = u - u'A' + 10;
    // A digit not below the radix counts as none, so "&O78" stops at the 8 and reads 7.
    return d < radix ? d : -1;
}

// "&H" and "&O" numbers are integers of the classic 16- and 32-bit types and wrap to
// negative when their top bit is set.
Result<double> radixNumber(Reader& in, int radix) {
    std::uint64_t v = 0;
    for (int d; (d = digitValue(in.peek(), radix)) >= 0; in.take()) {
        v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        // Checked after every digit, so the accumulator never nears the 64-bit limit.
        if (v > 0xFFFFFFFFull) return classic::error(classic::Fault::Overflow);
    }
    // "&HFFFF" is 65535, within 16 bits, and becomes -1; "&H10000" stays 65536; "&HFFFFFFFF"
    // becomes -1 through the 32-bit cast.
    if (v <= 0xFFFF) return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

}  // namespace

Result<double> leadingNumber(QStringView text) {
    Reader in(text);
    if (in.peek() == u'&') {
        in.take();
        const QChar radix = in.peek().toUpper();
        // An ampersand without H or O after it reads as 0, as does "&H" with no digits.
        if (radix != u'H' && radix != u'O') return 0.0;
        in.take();
        return radixNumber(in, radix == u'H' ? 16 : 8);
    }

    bool negative = false;
    if (in.peek() == u'+' || in.peek() == u'-') {
        negative = in.peek() == u'-';
        in.take();
    }
    std::string literal;
    int intDigitsAfterZeros = 0;       // integer digits from the first non-zero one on
    int fractionZerosBeforeDigit = 0;  // zeros after the point before the first non-zero digit
    bool seenNonZero = false;
    bool seenPoint = false;
    // A second point ends the number: "1.2.3" reads 1.2.
    for (QChar c; (c = in.peek()), isDigit(c) || (c == u'.' && !seenPoint); in.take()) {
        if (c == u'.') {
            literal += '.';
            seenPoint = true;
            continue;
        }
        literal += static_cast<char>(c.unicode());
        if (c != u'0') seenNonZero = true;
        if (!seenPoint && seenNonZero) ++intDigitsAfterZeros;
        if (seenPoint && !seenNonZero) ++fractionZerosBeforeDigit;
    }
    // No digit, or only zeros, reads as 0 without looking for an exponent, so "-0" never becomes
    // -0.
    if (!seenNonZero) return 0.0;

    long long exponent = 0;
    const QChar e = in.peek().toUpper();
    if (e == u'E' || e == u'D') {
        const qsizetype mark = in.mark();
        in.take();
        bool negativeExponent = false;
        if (in.peek() == u'+' || in.peek() == u'-') {
            negativeExponent = in.peek() == u'-';
            in.take();
        }
        if (isDigit(in.peek())) {
            // Once the exponent reaches a billion, further digits are consumed but ignored,
            // keeping it far from the long long limit.
            for (QChar c; (c = in.peek()), isDigit(c); in.take())
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (c.unicode() - u'0');
            if (negativeExponent) exponent = -exponent;
            literal += 'e';
            literal += std::to_string(exponent);
        } else {
            in.reset(mark);  // "12E" is 12
        }
    }

    double value = 0;
    // from_chars ignores the locale, so the point is always the decimal separator.
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // The decimal order of magnitude tells overflow from underflow (which reads as 0).
        const long long order = intDigitsAfterZeros > 0 ? intDigitsAfterZeros - 1 + exponent
                                                        : -fractionZerosBeforeDigit - 1 + exponent;
        // "12E400" has order 2-1+400 = 401 and overflows; "0.001E-400" has order -2-1-400 = -403
        // and reads as 0.
        if (order < 0) return 0.0;
        return classic::error(classic::Fault::Overflow);
    }
    if (ec != std::errc() || !std::isfinite(value)) return classic::error(classic::Fault::Overflow);
    // A value that comes back as zero is returned as plain 0.0, never negated.
    return value == 0 ? 0.0 : (negative ? -value : value);
}

Result<std::int32_t> identifierFromText(QStringView text) {
    Result<double> number = leadingNumber(text);
    if (!number) return number.error();
    // "2.5" gives 2 and "3.5" gives 4.
    const double rounded = std::nearbyint(*number);  // the default rounding: halves to even
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        return classic::error(classic::Fault::Overflow);
    return static_cast<std::int32_t>(rounded);
}

}  // namespace mnemora
