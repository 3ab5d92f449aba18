// The dialect's functions as SQLite functions. Each may run once per row of a large
// table, so text stays in SQLite's buffers where it can: the UTF-16 ones read SQLite's
// own conversion through a view, and the UTF-8 ones take an ASCII fast path.
#include "base/leading_number.h"
#include "engine/sqlite/jet_sql.h"
#include "engine/sqlite/text_key.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace mnemora::engine::sqlite {

namespace {

constexpr const char* kInvalidCall = "Invalid procedure call or argument";
constexpr const char* kTypeMismatch = "Type mismatch";
constexpr const char* kOverflow = "Overflow";

bool anyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    }
    return false;
}

// SQLite's UTF-16 form of a value, in native byte order; nullopt when out of memory.
std::optional<QStringView> text16(sqlite3_context* ctx, sqlite3_value* value) {
    const void* data = sqlite3_value_text16(value);
    if (!data) {
        sqlite3_result_error_nomem(ctx);
        return std::nullopt;
    }
    return QStringView(static_cast<const char16_t*>(data), sqlite3_value_bytes16(value) / 2);
}

void resultText16(sqlite3_context* ctx, QStringView text) {
    // A null pointer would make the result Null rather than empty text.
    if (text.isEmpty()) return sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    sqlite3_result_text16(ctx, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// A count or position argument: the dialect rounds a fraction to the nearest whole
// number (halves to even) and refuses text that is not a number.
bool wholeNumber(sqlite3_context* ctx, sqlite3_value* value, qint64& out) {
    constexpr qint64 kMin = std::numeric_limits<qint32>::min();
    constexpr qint64 kMax = std::numeric_limits<qint32>::max();
    switch (sqlite3_value_numeric_type(value)) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_value_int64(value);
        if (v < kMin || v > kMax) break;
        out = v;
        return true;
    }
    case SQLITE_FLOAT: {
        const double v = std::nearbyint(sqlite3_value_double(value));
        if (!std::isfinite(v) || v < double(kMin) || v > double(kMax)) break;
        out = qint64(v);
        return true;
    }
    default:
        sqlite3_result_error(ctx, kTypeMismatch, -1);
        return false;
    }
    sqlite3_result_error(ctx, kOverflow, -1);
    return false;
}

bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The position of `needle` in `haystack` from `from` on, ignoring letter case by the
// engine's rule (text_key.h); a match starts and ends at whole characters of the haystack.
qsizetype indexIgnoringCase(QStringView haystack, QStringView needle, qsizetype from) {
    if (isAscii(haystack) && isAscii(needle)) return haystack.indexOf(needle, from, Qt::CaseInsensitive);
    const FoldedText folded = foldText(haystack);
    QString wanted;
    for (const QChar c : needle) appendFolded(c.unicode(), wanted);
    const qsizetype n = folded.units.size();
    qsizetype first = 0;
    while (first < n && folded.starts[std::size_t(first)] < from) ++first;
    for (qsizetype at = folded.units.indexOf(wanted, first); at >= 0; at = folded.units.indexOf(wanted, at + 1)) {
        const qsizetype end = at + wanted.size();
        if (folded.boundary[std::size_t(at)] && (end == n || folded.boundary[std::size_t(end)])) {
            return folded.starts[std::size_t(at)];
        }
    }
    return -1;
}

// InStr([start,] s1, s2 [, compare]): 1-based, 0 when absent; compare 0 is binary,
// 1 (text) and 2 (database) ignore letter case, as does the default.
void jetInstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    qint64 start = 1;
    int first = 0;
    if (argc >= 3) {
        if (!wholeNumber(ctx, argv[0], start)) return;
        if (start < 1) return sqlite3_result_error(ctx, kInvalidCall, -1);
        first = 1;
    }
    Qt::CaseSensitivity cs = Qt::CaseInsensitive;
    if (argc == 4) {
        qint64 compare = 0;
        if (!wholeNumber(ctx, argv[3], compare)) return;
        if (compare == 0) {
            cs = Qt::CaseSensitive;
        } else if (compare != 1 && compare != 2) {
            return sqlite3_result_error(ctx, kInvalidCall, -1);
        }
    }
    const auto haystack = text16(ctx, argv[first]);
    if (!haystack) return;
    const auto needle = text16(ctx, argv[first + 1]);
    if (!needle) return;
    if (haystack->isEmpty() || start - 1 > haystack->size()) return sqlite3_result_int(ctx, 0);
    if (needle->isEmpty()) return sqlite3_result_int64(ctx, start);
    const qsizetype at = cs == Qt::CaseSensitive ? haystack->indexOf(*needle, start - 1)
                                                 : indexIgnoringCase(*haystack, *needle, start - 1);
    sqlite3_result_int64(ctx, at + 1);
}

template <bool Upper>
void jetCase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!text) return sqlite3_result_error_nomem(ctx);
    const int n = sqlite3_value_bytes(argv[0]);
    bool ascii = true;
    for (int i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
        auto* out = static_cast<char*>(sqlite3_malloc(n + 1));
        if (!out) return sqlite3_result_error_nomem(ctx);
        for (int i = 0; i < n; ++i) {
            const char c = text[i];
            if constexpr (Upper) {
                out[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
            } else {
                out[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
            }
        }
        out[n] = 0;
        return sqlite3_result_text(ctx, out, n, sqlite3_free);
    }
    const QString s = QString::fromUtf8(text, n);
    const QByteArray mapped = (Upper ? s.toUpper() : s.toLower()).toUtf8();
    sqlite3_result_text(ctx, mapped.constData(), int(mapped.size()), SQLITE_TRANSIENT);
}

// Length in UTF-16 code units, counted on the UTF-8 bytes: a four-byte sequence is two.
void jetLen(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    const auto* text = sqlite3_value_text(argv[0]);
    if (!text) return sqlite3_result_error_nomem(ctx);
    const int n = sqlite3_value_bytes(argv[0]);
    qint64 units = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char b = text[i];
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    sqlite3_result_int64(ctx, units);
}

// Left (the first n characters) and Right (the last n).
template <bool FromEnd>
void jetEdge(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    qint64 n = 0;
    if (!wholeNumber(ctx, argv[1], n)) return;
    if (n < 0) return sqlite3_result_error(ctx, kInvalidCall, -1);
    const auto s = text16(ctx, argv[0]);
    if (!s) return;
    const qint64 count = std::min<qint64>(n, s->size());
    resultText16(ctx, FromEnd ? s->last(count) : s->first(count));
}

void jetMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    qint64 start = 0;
    if (!wholeNumber(ctx, argv[1], start)) return;
    if (start < 1) return sqlite3_result_error(ctx, kInvalidCall, -1);
    qint64 length = std::numeric_limits<qint32>::max();
    if (argc == 3) {
        if (!wholeNumber(ctx, argv[2], length)) return;
        if (length < 0) return sqlite3_result_error(ctx, kInvalidCall, -1);
    }
    const auto s = text16(ctx, argv[0]);
    if (!s) return;
    if (start - 1 >= s->size()) return resultText16(ctx, QStringView());
    resultText16(ctx, s->sliced(start - 1, std::min<qint64>(length, s->size() - (start - 1))));
}

void jetVal(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        return sqlite3_result_null(ctx);
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
    default:
        break;
    }
    const auto text = text16(ctx, argv[0]);
    if (!text) return;
    const Result<double> value = leadingNumber(*text);
    if (!value) return sqlite3_result_error(ctx, kOverflow, -1);
    sqlite3_result_double(ctx, *value);
}

struct CompiledLike {
    likepattern::Matcher matcher;
};

void destroyCompiledLike(void* p) { delete static_cast<CompiledLike*>(p); }

// jet_like(value, pattern). A constant pattern is read once per statement.
void jetLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::unique_ptr<CompiledLike> fresh;
    const auto* compiled = static_cast<const CompiledLike*>(sqlite3_get_auxdata(ctx, 1));
    if (!compiled) {
        const auto pattern = text16(ctx, argv[1]);
        if (!pattern) return;
        const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
        if (pattern->size() > limit) return sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        auto parsed = likepattern::parse(*pattern);
        if (!parsed) return sqlite3_result_error(ctx, "Invalid pattern string", -1);
        fresh = std::make_unique<CompiledLike>(CompiledLike{likepattern::Matcher(std::move(*parsed))});
        compiled = fresh.get();
    }
    const auto value = text16(ctx, argv[0]);
    if (!value) return;
    sqlite3_result_int(ctx, compiled->matcher.matches(*value) ? 1 : 0);
    // SQLite may free the data at once, so it is handed over last.
    if (fresh) sqlite3_set_auxdata(ctx, 1, fresh.release(), destroyCompiledLike);
}

// a & b & ...: Null counts as empty text; the result is Null only when every part is.
void jetConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    std::string out;
    bool any = false;
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) continue;
        any = true;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        if (!text) return sqlite3_result_error_nomem(ctx);
        const int n = sqlite3_value_bytes(argv[i]);
        if (qint64(out.size()) + n > limit) return sqlite3_result_error_toobig(ctx);
        out.append(text, size_t(n));
    }
    if (!any) return sqlite3_result_null(ctx);
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

using ScalarFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

struct Registration {
    const char* name;
    int argCount;  // -1: any
    int encoding;
    ScalarFunction function;
};

constexpr Registration kRegistrations[] = {
    {"jet_instr", 2, SQLITE_UTF16, jetInstr},     {"jet_instr", 3, SQLITE_UTF16, jetInstr},
    {"jet_instr", 4, SQLITE_UTF16, jetInstr},     {"jet_ucase", 1, SQLITE_UTF8, jetCase<true>},
    {"jet_lcase", 1, SQLITE_UTF8, jetCase<false>}, {"jet_len", 1, SQLITE_UTF8, jetLen},
    {"jet_left", 2, SQLITE_UTF16, jetEdge<false>},       {"jet_right", 2, SQLITE_UTF16, jetEdge<true>},
    {"jet_mid", 2, SQLITE_UTF16, jetMid},         {"jet_mid", 3, SQLITE_UTF16, jetMid},
    {"jet_val", 1, SQLITE_UTF16, jetVal},          {"jet_like", 2, SQLITE_UTF16, jetLike},
    {"jet_concat", -1, SQLITE_UTF8, jetConcat},
};

// What a client's query may call: the dialect's functions, the aggregates, and the few
// core functions that the translation itself emits (like, coalesce, trim...) or that
// cost little and return small values. Nothing that reads files, makes large blobs,
// loads extensions or reports on the connection.
constexpr const char* kClientFunctions[] = {
    "jet_instr", "jet_ucase", "jet_lcase", "jet_len", "jet_left", "jet_right", "jet_mid",
    "jet_val",   "jet_like",  "jet_concat", "count",  "sum",      "avg",       "min",
    "max",       "total",     "like",      "coalesce", "ifnull", "nullif",    "trim",
    "ltrim",     "rtrim",     "abs",       "round",   "length",   "lower",     "upper",
    "substr",
};

}  // namespace

void registerJetFunctions(sqlite3* db) {
    registerTextKey(db);
    for (const auto& r : kRegistrations) {
        sqlite3_create_function_v2(db, r.name, r.argCount, r.encoding | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, r.function, nullptr, nullptr, nullptr);
    }
}

bool isClientFunctionAllowed(const QString& name) {
    for (const char* allowed : kClientFunctions) {
        if (name.compare(QLatin1String(allowed), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

}  // namespace mnemora::engine::sqlite
