/*
 * Builds the folded key of a text (full upper-casing, then ASCII letters written small) and
 * compares texts by it. ASCII-only input takes a byte or unit loop that skips QString's
 * upper-casing, and anything else goes through QString::toUpper. registerTextKey gives SQLite the
 * same rule as the text_key function and the text_case collation, so stored keys and translated
 * SQL order texts alike.
 */
#include "engine/sqlite/text_key.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace mnemora::engine::sqlite {

namespace {

char asciiSmall(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

QString upperWithAsciiSmall(QStringView text) {
    QString upper = text.toString().toUpper();
    for (QChar& c : upper) {
        // After full upper-casing, "Straße" becomes "STRASSE", and this loop turns it into
        // "strasse", the key that "STRASSE" and "strasse" also get.
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(char16_t(c.unicode() + 32));
    }
    return upper;
}

bool isAscii(const char* data, int n) {
    for (int i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
    }
    return true;
}

// The ASCII case only lowers A–Z byte by byte; other text is decoded, upper-cased and encoded back
// to UTF-8.
QByteArray keyUtf8(const char* data, int n) {
    if (isAscii(data, n)) {
        QByteArray out(data, n);
        for (char& c : out) c = asciiSmall(c);
        return out;
    }
    return upperWithAsciiSmall(QString::fromUtf8(data, n)).toUtf8();
}

void sqlTextKey(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Numbers, NULL and blobs pass through unchanged, so the key of a non-text value is the value
    // itself.
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!text) return sqlite3_result_error_nomem(ctx);
    const int n = sqlite3_value_bytes(argv[0]);
    if (isAscii(text, n)) {
        // One extra byte for the terminator; SQLite takes the buffer and frees it with
        // sqlite3_free.
        auto* out = static_cast<char*>(sqlite3_malloc(n + 1));
        if (!out) return sqlite3_result_error_nomem(ctx);
        for (int i = 0; i < n; ++i) out[i] = asciiSmall(text[i]);
        out[n] = 0;
        return sqlite3_result_text(ctx, out, n, sqlite3_free);
    }
    const QByteArray key = keyUtf8(text, n);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since `key` dies when this returns.
    sqlite3_result_text(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

// Orders as the keys do, without building them while both texts are ASCII.
int compareTextCase(void*, int an, const void* av, int bn, const void* bv) {
    const auto* a = static_cast<const char*>(av);
    const auto* b = static_cast<const char*>(bv);
    const int common = std::min(an, bn);
    for (int i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // At the first non-ASCII byte, both whole texts are keyed and compared as bytes, with a
        // shorter key that is a prefix of the other sorting first.
        if (x >= 0x80 || y >= 0x80) {
            const QByteArray ka = keyUtf8(a, an);
            const QByteArray kb = keyUtf8(b, bn);
            const int c = std::memcmp(ka.constData(), kb.constData(), std::size_t(std::min(ka.size(), kb.size())));
            if (c != 0) return c;
            return ka.size() < kb.size() ? -1 : (ka.size() > kb.size() ? 1 : 0);
        }
        const char fx = asciiSmall(char(x));
        const char fy = asciiSmall(char(y));
        // Unsigned, so the result follows UTF-8 byte order.
        if (fx != fy) return static_cast<unsigned char>(fx) < static_cast<unsigned char>(fy) ? -1 : 1;
    }
    // Equal so far: folding works character by character, so the longer text sorts after.
    return an < bn ? -1 : (an > bn ? 1 : 0);
}

}  // namespace

QString textKey(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) return upperWithAsciiSmall(text);
    }
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        out[i] = QChar((u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u);
    }
    return out;
}

QVariant textKeyValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return textKey(value.toString());
    return value;
}

void appendFolded(char16_t unit, QString& out) {
    if (unit < 0x80) {
        out += QChar((unit >= u'a' && unit <= u'z') ? char16_t(unit - 32) : unit);
        return;
    }
    // Unlike the key, ASCII letters stay upper here: "a" gives "A", and "ß" gives "SS".
    out += QString(QChar(unit)).toUpper();
}

FoldedText foldText(QStringView text) {
    FoldedText folded;
    folded.units.reserve(text.size());
    folded.starts.reserve(std::size_t(text.size()));
    folded.boundary.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype before = folded.units.size();
        appendFolded(text[i].unicode(), folded.units);
        // Each output unit records its source character: "aß" gives units "ASS", starts {0,1,1},
        // boundary {true,true,false}.
        for (qsizetype k = before; k < folded.units.size(); ++k) {
            folded.starts.push_back(i);
            folded.boundary.push_back(k == before);
        }
    }
    return folded;
}

void registerTextKey(sqlite3* db) {
    // SQLITE_DETERMINISTIC lets SQLite use text_key in index expressions.
    sqlite3_create_function_v2(db, "text_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               sqlTextKey, nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(db, kTextCaseCollation, SQLITE_UTF8, nullptr, compareTextCase, nullptr);
}

}  // namespace mnemora::engine::sqlite
