/*
 * Turns one statement in the query dialect into SQL for SQLite or, with SqlDialect::Postgres, for
 * PostgreSQL. translateJetSql tokenizes the text, allows one trailing semicolon, pairs the
 * parentheses through Token::match, and hands the tokens to Translator. Translator::run refuses
 * unsupported words, marks the tokens a DELETE rewrite drops in skip_, and then emitRange writes
 * each nesting level: it splits the level at boundary tokens into operands that emitSegment,
 * emitCall, emitLike and the parse* chain rewrite, recursing into parentheses. The first error is
 * kept in error_, and every step returns false so the failure climbs back to run. The result also
 * reports whether the statement is a SELECT, the longest literal LIKE pattern, and the calls to
 * functions outside the dialect's table.
 */
#include "engine/sqlite/jet_sql.h"

#include "engine/errors.h"
#include "engine/sqlite/text_key.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace mnemora::engine::sqlite {


namespace {

// Deeper nesting than this is refused before anything recurses over it; SQLite's own
// expression depth limit is far lower for client text.
constexpr int kMaxNesting = 200;

// Word is an unbracketed name or keyword, Name is a [bracketed] name, String is a literal in
// either quote, Number is a numeric literal, and Op is any punctuation or operator.
enum class Kind { Word, Name, String, Number, Op };

// Tokens keep their leading blanks, so the output keeps the client's spacing and line breaks
// between the tokens it writes unchanged.
struct Token {
    Kind kind;
    QString text;      // Word, Number, Op: as written; Name: the name; String: the value
    QString space;     // blanks before the token (a dropped comment counts as one blank)
    QString upper;     // Word: the text in capitals
    // Filled in by translateJetSql for every ( and ), so code can jump over a whole group in one
    // step.
    int match = -1;    // a parenthesis: its partner
};

// Every failure in this file is reported as a syntax error.
Error syntaxError(const QString& what) { return errors::syntax(what); }

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// SQLite reads every character beyond ASCII as part of a name; so does this dialect.
bool isNameStart(QChar c) {
    // Beyond ASCII, any character that is not a space starts a name, so a letter such as é begins
    // a Word rather than raising an invalid character error.
    const char16_t u = c.unicode();
    if (u < 0x80) return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_';
    return !c.isSpace();
}

bool isNamePart(QChar c) { return isNameStart(c) || isAsciiDigit(c); }

// ASCII blanks are the six control and space characters; above 0x7F, whatever Unicode counts as a
// space.
bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v' ||
           (u >= 0x80 && c.isSpace());
}

// One dialect function: emitCall checks the argument count against minArgs..maxArgs before
// rewriting the call to sqlName.
struct FunctionRule {
    const char* jetName;   // in capitals
    const char* sqlName;   // empty: a rewrite of its own (IIf, Nz)
    int minArgs;
    int maxArgs;
};

// Looked up by findFunction with the name in capitals. The tokenizer uses this table to keep a
// trailing $, and noteCalls uses it to leave these calls out of otherCalls.
constexpr FunctionRule kFunctions[] = {
    {"INSTR", "jet_instr", 2, 4},
    {"UCASE", "jet_ucase", 1, 1},
    {"LCASE", "jet_lcase", 1, 1},
    {"LEN", "jet_len", 1, 1},
    {"LEFT", "jet_left", 2, 2},
    {"RIGHT", "jet_right", 2, 2},
    {"MID", "jet_mid", 2, 3},
    {"TRIM", "trim", 1, 1},
    {"LTRIM", "ltrim", 1, 1},
    {"RTRIM", "rtrim", 1, 1},
    {"VAL", "jet_val", 1, 1},
    {"IIF", "", 3, 3},
    {"NZ", "", 1, 2},
};

const FunctionRule* findFunction(const QString& upper) {
    QStringView name(upper);
    // A single trailing $ is dropped, so LEFT$ and LEFT find the same rule. `upper` must already
    // be in capitals.
    if (name.endsWith(u'$')) name.chop(1);
    for (const auto& rule : kFunctions) {
        if (name == QLatin1String(rule.jetName)) return &rule;
    }
    return nullptr;
}

// Keywords that end an operand: the operators and clauses that bind looser than `&`.
constexpr const char* kBoundaryWords[] = {
    "SELECT", "DISTINCT", "ALL",    "TOP",     "FROM",   "WHERE",     "GROUP",  "BY",
    "HAVING", "ORDER",    "ASC",    "DESC",    "AS",     "ON",        "JOIN",   "INNER",
    "LEFT",   "RIGHT",    "OUTER",  "CROSS",   "UNION",  "INTERSECT", "EXCEPT", "AND",
    "OR",     "NOT",      "LIKE",   "IS",      "IN",     "BETWEEN",   "EXISTS", "CASE",
    "WHEN",   "THEN",     "ELSE",   "END",     "INTO",   "VALUES",    "SET",    "INSERT",
    "UPDATE", "DELETE",   "LIMIT",  "OFFSET",  "COLLATE", "ANY",      "SOME",   "GLOB",
};

// An exact match against the list; the caller passes Token::upper.
bool isBoundaryWord(const QString& upper) {
    return std::any_of(std::begin(kBoundaryWords), std::end(kBoundaryWords),
                       [&](const char* w) { return upper == QLatin1String(w); });
}

// One pass over the text. Blanks and comments pile up in `space` until the next token takes them.
// Unterminated comments, strings and brackets, bad numbers, and the unsupported operators, date
// literals and parameters all end the pass with an error.
Result<std::vector<Token>> tokenize(const QString& s) {
    std::vector<Token> tokens;
    QString space;
    const qsizetype n = s.size();
    // The accumulated blanks move into the new token and are then cleared, so each blank belongs
    // to exactly one token.
    auto push = [&](Kind kind, QString text) {
        Token t{kind, std::move(text), std::move(space), {}, -1};
        if (kind == Kind::Word) t.upper = t.text.toUpper();
        tokens.push_back(std::move(t));
        space.clear();
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        const char16_t next = i + 1 < n ? s[i + 1].unicode() : 0;
        // Tab, newline and carriage return are kept as written; every other blank becomes a plain
        // space.
        if (isBlank(c)) {
            // SQLite knows fewer blanks than Unicode does.
            space += (u == u'\t' || u == u'\n' || u == u'\r') ? c : QChar(u' ');
            ++i;
        } else if (u == u'-' && next == u'-') {
            while (i < n && s[i] != u'\n') ++i;
            // A line comment stops before its newline, so the newline is then read as a blank of
            // its own.
            space += u' ';
        } else if (u == u'/' && next == u'*') {
            const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) return syntaxError(QStringLiteral("unterminated comment"));
            i = end + 2;
            space += u' ';
        } else if (u == u'\'' || u == u'"') {
            // Both ' and " delimit text literals, and a doubled delimiter stands for one: 'it''s'
            // gives it's. tokenText later re-quotes the value with single quotes.
            QString value;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) return syntaxError(QStringLiteral("unterminated string literal"));
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        value += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                if (s[j].unicode() == 0) return syntaxError(QStringLiteral("a null character in a string literal"));
                value += s[j];
                ++j;
            }
            push(Kind::String, std::move(value));
            i = j + 1;
        } else if (u == u'[') {
            // There is no escape inside brackets, so the first ] closes the name: [Order Date]
            // gives the Name "Order Date". A name made only of blanks is refused.
            const qsizetype close = s.indexOf(u']', i + 1);
            if (close < 0) return syntaxError(QStringLiteral("missing ] after a bracketed name"));
            const QString name = s.mid(i + 1, close - i - 1);
            if (name.trimmed().isEmpty()) return syntaxError(QStringLiteral("empty bracketed name"));
            if (name.contains(QChar(0))) return syntaxError(QStringLiteral("a null character in a name"));
            push(Kind::Name, name);
            i = close + 1;
        } else if (isAsciiDigit(c) || (u == u'.' && i + 1 < n && isAsciiDigit(s[i + 1]))) {
            // Reads digits, an optional fraction and an optional exponent, so .5, 3. and 1e10 are
            // numbers. An e with no digits after it is left unread, and the name-part check below
            // then refuses input such as "1e" or "12abc" as an invalid number.
            qsizetype j = i;
            while (j < n && isAsciiDigit(s[j])) ++j;
            if (j < n && s[j] == u'.') {
                ++j;
                while (j < n && isAsciiDigit(s[j])) ++j;
            }
            if (j < n && (s[j] == u'e' || s[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < n && (s[k] == u'+' || s[k] == u'-')) ++k;
                if (k < n && isAsciiDigit(s[k])) {
                    j = k;
                    while (j < n && isAsciiDigit(s[j])) ++j;
                }
            }
            if (j < n && isNamePart(s[j])) {
                qsizetype k = j;
                while (k < n && isNamePart(s[k])) ++k;
                return syntaxError(QStringLiteral("invalid number '%1'").arg(s.mid(i, k - i)));
            }
            push(Kind::Number, s.mid(i, j - i));
            i = j;
        } else if (isNameStart(c)) {
            // The $ joins the word only for a dialect function: Left$ is one Word, while abc$
            // leaves the $, which is then refused as a parameter.
            qsizetype j = i;
            while (j < n && isNamePart(s[j])) ++j;
            // The string functions may be written with a trailing $ (Left$, UCase$...).
            if (j < n && s[j] == u'$' && findFunction(s.mid(i, j - i).toUpper())) ++j;
            push(Kind::Word, s.mid(i, j - i));
            i = j;
        } else {
            QString op;
            // <>, <= and >= are taken as two-character operators; every other operator is one
            // character.
            if ((u == u'<' && (next == u'>' || next == u'=')) || (u == u'>' && next == u'=')) {
                op = s.mid(i, 2);
            } else if (QStringView(u"<>=+-*/&(),.;").contains(c)) {
                op = c;
            } else if (u == u'!' && i + 1 < n && (isNameStart(s[i + 1]) || next == u'[')) {
                // tokenText writes this ! as a dot.
                op = c;  // Table!Field
            } else if (u == u'\\' || u == u'^') {
                return syntaxError(QStringLiteral("the operator %1 is not supported").arg(c));
            } else if (u == u'#') {
                return syntaxError(QStringLiteral("date literals between # signs are not supported"));
            } else if (u == u'?' || u == u':' || u == u'@' || u == u'$') {
                return syntaxError(QStringLiteral("parameters are not supported"));
            } else {
                // A null character cannot be shown in the message, so it is spelled as \0.
                const QString shown = u ? QString(c) : QStringLiteral("\\0");
                return syntaxError(QStringLiteral("invalid character '%1'").arg(shown));
            }
            push(Kind::Op, op);
            i += op.size();
        }
    }
    return tokens;
}

// Doubles each single quote: it's becomes 'it''s'.
QString quoteString(const QString& value) {
    QString body = value;
    body.replace(u'\'', QLatin1String("''"));
    return u'\'' + body + u'\'';
}

// Doubles each double quote: a"b becomes "a""b".
QString quoteName(const QString& name) {
    QString body = name;
    body.replace(u'"', QLatin1String("\"\""));
    return u'"' + body + u'"';
}

// True for any character whose lower, upper or folded form differs from itself. Digits and
// punctuation return false; letters of any script return true.
bool hasLetterCase(char16_t c) {
    const QChar q(c);
    return q.toLower() != q || q.toUpper() != q || q.toCaseFolded() != q;
}

// Native: SQLite's LIKE with a rewritten pattern. Function: the jet_like call with the pattern as
// written. Invalid: the pattern does not parse.
enum class LikeForm { Native, Function, Invalid };

// SQLite's LIKE when the pattern allows it; `sql` receives the quoted pattern.
LikeForm nativeLikePattern(const QString& jetPattern, QString& sql) {
    const auto pattern = likepattern::parse(jetPattern);
    if (!pattern) return LikeForm::Invalid;
    // `out` collects the SQLite pattern; `escaped` records whether an ESCAPE clause must follow
    // it.
    QString out;
    bool escaped = false;
    // * becomes % and ? becomes _. A digit class has no SQLite equivalent, so it falls back to the
    // function. For example, '12*' becomes '12%', while 'A*' falls back because A has letter case.
    for (const auto& e : *pattern) {
        char16_t c = 0;
        switch (e.kind) {
        case likepattern::Element::AnyString:
            out += u'%';
            continue;
        case likepattern::Element::AnyChar:
            out += u'_';
            continue;
        case likepattern::Element::Digit:
            return LikeForm::Function;
        case likepattern::Element::CharList:
            // [*], [?], [#], [[] are how the dialect writes a wildcard character itself.
            if (e.negated || e.ranges.size() != 1 || e.ranges[0].first != e.ranges[0].second) {
                // Only a one-character list such as [*] passes, and it is written as that literal
                // character.
                return LikeForm::Function;
            }
            c = e.ranges[0].first;
            break;
        case likepattern::Element::Literal:
            c = e.ch;
            break;
        }
        // SQLite's LIKE folds ASCII letters only, and some letters beyond ASCII fold to ASCII
        // ones ("ı" is "I", "ß" is "SS"): any letter goes through jet_like.
        if (hasLetterCase(c)) return LikeForm::Function;
        // %, _ and the escape character itself are literal in the dialect but special in SQLite,
        // so each gets a backslash: 100% written as 100[%] gives '100\%' ESCAPE '\'.
        if (c == u'%' || c == u'_' || c == u'\\') {
            out += u'\\';
            escaped = true;
        }
        out += QChar(c);
    }
    sql = quoteString(out);
    if (escaped) sql += QLatin1String(" ESCAPE '\\'");
    return LikeForm::Native;
}

// One rewritten operand of the & / Mod expression parser.
struct Piece {
    QString text;
    bool compound = false;  // an operator expression: parenthesised inside another one
};

// Parenthesises an operator expression when it becomes an operand, so a - (b - c) keeps its
// grouping.
QString wrap(const Piece& p) { return p.compound ? u'(' + p.text + u')' : p.text; }

bool isComparisonOp(const Token& t) {
    return t.kind == Kind::Op && (t.text == u"=" || t.text == u"<>" || t.text == u"<" || t.text == u">" ||
                                  t.text == u"<=" || t.text == u">=");
}

// Words that end a WHERE or ORDER BY clause at their level.
bool endsClause(const QString& upper) {
    // ON and SET are here as well, so a join condition or an assignment list also ends a WHERE
    // clause.
    for (const char* w : {"GROUP", "ORDER", "HAVING", "LIMIT", "UNION", "INTERSECT", "EXCEPT", "WHERE", "FROM",
                          "SELECT", "ON", "SET", "VALUES", "OFFSET"}) {
        if (upper == QLatin1String(w)) return true;
    }
    return false;
}

// Rewrites one tokenized statement. t_ never changes after construction. skip_ marks tokens to
// leave out and is set by rewriteDelete and takeTop before their tokens are written. keyed_ is
// held by reference and must outlive run().
class Translator {
public:
    // skip_ starts all false and has one flag per token.
    Translator(std::vector<Token> tokens, const KeyedColumns& keyed, SqlDialect dialect)
        : t_(std::move(tokens)), skip_(t_.size(), false), keyed_(keyed), pg_(dialect == SqlDialect::Postgres) {}

    Result<TranslatedSql> run() {
        // rewriteDelete must mark its skipped tokens before emitRange writes anything. t_[0]
        // exists because translateJetSql refuses an empty token list.
        if (!checkStatement() || !rewriteDelete()) return *error_;
        QString out;
        if (!emitRange(0, int(t_.size()), 0, out)) return *error_;
        TranslatedSql result;
        noteCalls(result);
        result.sql = out;
        result.isSelect = t_[0].upper == QLatin1String("SELECT");
        result.longestLikePattern = longestLike_;
        return result;
    }

private:
    // A Word or Name followed by ( counts as a call. A call after . or ! only sets qualifiedCall.
    // A bracketed name is always recorded in capitals. A word is recorded unless it is a dialect
    // function or a boundary keyword, so IN( and EXISTS( are not recorded, and neither is LEFT(.
    void noteCalls(TranslatedSql& result) const {
        for (int k = 0; k + 1 < int(t_.size()); ++k) {
            if ((t_[k].kind != Kind::Word && t_[k].kind != Kind::Name) || !isOp(k + 1, u"(")) continue;
            if (k > 0 && (isOp(k - 1, u".") || isOp(k - 1, u"!"))) {
                result.qualifiedCall = true;
            } else if (t_[k].kind == Kind::Name) {
                result.otherCalls << t_[k].text.toUpper();
            } else if (!findFunction(t_[k].upper) && !isBoundaryWord(t_[k].upper)) {
                result.otherCalls << t_[k].upper;
            }
        }
    }

    // PostgreSQL: a comparison operator with a string literal for an operand compares
    // folded keys (the engine's operators in the schema "mnemora").
    bool comparesLiteral(int k) const {
        // True when the operator's right operand is a lone string ending at a boundary, the end or
        // a ), or its left operand is a lone string after a boundary, the start or a (. For
        // example, the = in Name = 'x'.
        if (!isComparisonOp(t_[k])) return false;
        const int n = int(t_.size());
        const bool right = k + 1 < n && t_[k + 1].kind == Kind::String &&
                           (k + 2 >= n || isBoundary(k + 2) || isOp(k + 2, u")"));
        const bool left = k > 0 && t_[k - 1].kind == Kind::String &&
                          (k - 2 < 0 || isBoundary(k - 2) || isOp(k - 2, u"("));
        return right || left;
    }

    // PostgreSQL gets the schema prefix, as in mnemora.jet_like; SQLite gets the bare name.
    QString functionName(const char* name) const {
        return pg_ ? QLatin1String("mnemora.") + QLatin1String(name) : QString::fromLatin1(name);
    }

    // Keeps only the first error; later calls still return false so callers unwind.
    bool fail(const QString& what) {
        if (!error_) error_ = syntaxError(what);
        return false;
    }

    bool isOp(int k, QStringView op) const { return t_[k].kind == Kind::Op && t_[k].text == op; }
    bool isWord(int k, const char* upper) const {
        return t_[k].kind == Kind::Word && t_[k].upper == QLatin1String(upper);
    }
    // From a ( this returns the token after its partner, so loops that step with next stay at one
    // nesting level.
    int next(int k) const { return isOp(k, u"(") ? t_[k].match + 1 : k + 1; }

    bool isBoundary(int k) const {
        const Token& t = t_[k];
        // Skipped tokens also split operands, so a dropped TOP n does not join its neighbours into
        // one segment.
        if (skip_[k]) return true;
        if (t.kind == Kind::Op) {
            return t.text == u"," || t.text == u"=" || t.text == u"<>" || t.text == u"<" || t.text == u">" ||
                   t.text == u"<=" || t.text == u">=";
        }
        // Boundaries are commas, comparison operators, and the keywords in kBoundaryWords.
        if (t.kind != Kind::Word || !isBoundaryWord(t.upper)) return false;
        // Left( and Right( are the string functions, not joins.
        const bool call = k + 1 < int(t_.size()) && isOp(k + 1, u"(");
        return !(call && (t.upper == QLatin1String("LEFT") || t.upper == QLatin1String("RIGHT")));
    }

    // A word beside . or ! is part of a qualified name, so T.True is left alone rather than
    // written as T.1.
    bool qualified(int k) const {
        return (k > 0 && (isOp(k - 1, u".") || isOp(k - 1, u"!"))) ||
               (k + 1 < int(t_.size()) && (isOp(k + 1, u".") || isOp(k + 1, u"!")));
    }

    // A function call is a word followed by ( that is not itself after . or !, so T.f(...) is
    // written as it stands.
    bool isCall(int k, int end) const {
        return t_[k].kind == Kind::Word && k + 1 < end && isOp(k + 1, u"(") &&
               !(k > 0 && (isOp(k - 1, u".") || isOp(k - 1, u"!")));
    }

    // Text is re-quoted with single quotes and names with double quotes. TRUE and FALSE become 1
    // and 0, and ! becomes a dot. Numbers and other words are written as they are.
    QString tokenText(int k) const {
        const Token& t = t_[k];
        switch (t.kind) {
        case Kind::String:
            return quoteString(t.text);
        case Kind::Name:
            // PostgreSQL keeps the pool's names in lower case; an alias keeps its own.
            return quoteName(pg_ && !(k > 0 && isWord(k - 1, "AS")) ? t.text.toLower() : t.text);
        case Kind::Word:
            if (!qualified(k)) {
                if (t.upper == QLatin1String("TRUE")) return QStringLiteral("1");
                if (t.upper == QLatin1String("FALSE")) return QStringLiteral("0");
            }
            return t.text;
        case Kind::Op:
            // On PostgreSQL, = 'x' becomes OPERATOR(mnemora.=) 'x', with spaces around it so it
            // cannot run into its neighbours.
            if (pg_ && comparesLiteral(k)) return QStringLiteral(" OPERATOR(mnemora.%1) ").arg(t.text);
            return t.text == u"!" ? QStringLiteral(".") : t.text;
        case Kind::Number:
            break;
        }
        return t.text;
    }

    bool checkStatement() {
        const Token& first = t_[0];
        // The first token must name one of these seven statements.
        static constexpr std::array<const char*, 7> kStatements{
            {"SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER"}};
        if (first.kind != Kind::Word || std::none_of(kStatements.begin(), kStatements.end(), [&](const char* w) {
                return first.upper == QLatin1String(w);
            })) {
            return fail(QStringLiteral("invalid SQL statement; expected SELECT, INSERT, UPDATE, DELETE, CREATE, "
                                       "ALTER or DROP"));
        }
        const bool create = first.upper == QLatin1String("CREATE");
        const bool select = first.upper == QLatin1String("SELECT");
        // depth counts open parentheses, so SELECT ... INTO is refused only at the top level.
        // INSERT INTO ... SELECT passes because its first word is INSERT.
        int depth = 0;
        for (int k = 0; k < int(t_.size()); ++k) {
            const Token& t = t_[k];
            if (isOp(k, u"(")) ++depth;
            if (isOp(k, u")")) --depth;
            if (t.kind != Kind::Word) continue;
            if (t.upper == QLatin1String("XOR") || t.upper == QLatin1String("EQV") || t.upper == QLatin1String("IMP")) {
                return fail(QStringLiteral("the operator %1 is not supported").arg(t.text));
            }
            if (t.upper == QLatin1String("DISTINCTROW")) return fail(QStringLiteral("DISTINCTROW is not supported"));
            if (t.upper == QLatin1String("ESCAPE")) {
                return fail(QStringLiteral("ESCAPE is not supported; write a wildcard character in brackets, as [*]"));
            }
            if (t.upper == QLatin1String("WITH") && !create) return fail(QStringLiteral("WITH is not supported"));
            if (select && depth == 0 && t.upper == QLatin1String("INTO")) {
                return fail(QStringLiteral("SELECT ... INTO is not supported"));
            }
        }
        return true;
    }

    // DELETE T.* FROM T and DELETE * FROM T name the rows of T; SQLite says DELETE FROM T.
    bool rewriteDelete() {
        // Only DELETE statements are rewritten.
        if (t_[0].upper != QLatin1String("DELETE")) return true;
        const int n = int(t_.size());
        // DELETE * FROM T: only the * is dropped.
        if (n >= 3 && isOp(1, u"*") && isWord(2, "FROM")) {
            skip_[1] = true;
        } else if (n >= 5 && (t_[1].kind == Kind::Word || t_[1].kind == Kind::Name) &&
                   (isOp(2, u".") || isOp(2, u"!")) && isOp(3, u"*") && isWord(4, "FROM")) {
            // DELETE T.* FROM T: the table before .* must equal the one after FROM, ignoring case.
            // DELETE A.* FROM B is refused; otherwise T, the dot and the * are dropped.
            const bool same = n >= 6 && (t_[5].kind == Kind::Word || t_[5].kind == Kind::Name) &&
                              t_[1].text.compare(t_[5].text, Qt::CaseInsensitive) == 0;
            if (!same) return fail(QStringLiteral("DELETE %1.* must name the table after FROM").arg(t_[1].text));
            skip_[1] = skip_[2] = skip_[3] = true;
        }
        return true;
    }

    // Whether the clause that starts at `b` (up to the word that ends it) has OR or NOT at
    // its own level: without them each of its comparisons must hold for a row to qualify.
    bool onlyConjuncts(int b, int e) const {
        // Steps with next, so an OR inside parentheses does not count: in WHERE a = 'x' AND (b = 1
        // OR c = 2) the top level is still all conjuncts.
        for (int k = b; k < e; k = next(k)) {
            if (skip_[k] || t_[k].kind != Kind::Word) continue;
            if (t_[k].upper == QLatin1String("OR") || t_[k].upper == QLatin1String("NOT")) return false;
            if (endsClause(t_[k].upper)) break;
        }
        return true;
    }

    bool isNameToken(int k) const { return t_[k].kind == Kind::Word || t_[k].kind == Kind::Name; }
    bool isDot(int k) const { return isOp(k, u".") || isOp(k, u"!"); }

    // A column reference: name, or names joined by . or !.
    bool isColumnRef(int b, int e) const {
        // Accepts C, T.C, T!C and [T].[C]. A call, a trailing dot, or two names with no dot
        // between them is not a reference.
        if (b >= e || !isNameToken(b) || isCall(b, e)) return false;
        for (int k = b + 1; k < e; k += 2) {
            if (!isDot(k) || k + 1 >= e || !isNameToken(k + 1)) return false;
        }
        return true;
    }

    // Emits tokens [b, e) of one nesting level. `conjunctGroup`: the range is a
    // parenthesised condition that must hold for a row to qualify.
    bool emitRange(int b, int e, int depth, QString& out, bool conjunctGroup = false) {
        // The depth limit guards the recursion through emitSegment, emitCall and parseAtom, which
        // all come back here.
        if (depth > kMaxNesting) return fail(QStringLiteral("the expression is nested too deeply"));
        QString limit;
        // takeTop must run first: it marks TOP n as skipped before the loop reaches it and hands
        // back the LIMIT that is appended at the end.
        if (!takeTop(b, e, limit)) return false;
        enum class Clause { Other, Where, OrderBy };
        Clause clause = Clause::Other;
        // PostgreSQL sorts a SELECT DISTINCT only by what it selects: the select is wrapped,
        // and its ORDER BY sorts the wrapper's columns by their folded keys.
        const qsizetype rangeAt = out.size();
        // Where ORDER was written in `out` (including its leading blanks), or -1 when this level
        // has no ORDER BY.
        qsizetype orderAt = -1;
        const bool wrapDistinct = pg_ && distinctSelect(b, e);
        // Only a parenthesised condition that is not a subquery starts out as a conjunct; WHERE
        // recomputes this flag for its own clause.
        bool conjunct = conjunctGroup && !isWord(b, "SELECT") && onlyConjuncts(b, e);
        // Reset to -1 after any boundary token, so LIKE right after a comparison operator or comma
        // reports a missing left value.
        int lastSegmentAt = -1;  // where in `out` the segment that ends at `i` began
        // Each pass writes either one run of non-boundary tokens (an operand, with nested
        // parentheses taken whole) or one boundary token.
        for (int i = b; i < e;) {
            if (skip_[i]) {
                ++i;
                continue;
            }
            if (!isBoundary(i)) {
                int j = i;
                while (j < e && !isBoundary(j)) j = next(j);
                lastSegmentAt = int(out.size());
                const bool comparedBefore = i > b && isComparisonOp(t_[i - 1]);
                const bool comparedAfter = j < e && isComparisonOp(t_[j]);
                // On SQLite, a lone string beside a comparison gets the case-ignoring collation.
                // For example, Name = 'abc' becomes Name = 'abc' COLLATE plus the collation name.
                // PostgreSQL uses the operator from tokenText instead.
                if (!pg_ && j == i + 1 && t_[i].kind == Kind::String && (comparedBefore || comparedAfter)) {
                    // Text compared with text ignores letter case by the engine's rule.
                    out += t_[i].space + tokenText(i) + QLatin1String(" COLLATE ") + QLatin1String(kTextCaseCollation);
                    i = j;
                    continue;
                }
                // When it succeeds, emitKeyedEquality has already moved i past the string, so the
                // loop resumes after the comparison.
                if (conjunct && comparedAfter && isOp(j, u"=") && emitKeyedEquality(i, j, e, out, i)) continue;
                // The offset where the operand's own text begins, after its leading blanks, so
                // text_key( can be inserted in front of it.
                const qsizetype segmentAt = out.size() + t_[i].space.size();
                if (!emitSegment(i, j, depth, out, conjunct)) return false;
                // ORDER BY on a plain column sorts by the engine's case rule. SQLite appends the
                // collation. PostgreSQL wraps the column in mnemora.text_key(...), or, inside a
                // DISTINCT wrapper, names the wrapper's column by its last name part in lower
                // case, as in mnemora.text_key(mnemora_q."name").
                if (clause == Clause::OrderBy && isColumnRef(i, j)) {
                    if (!pg_) {
                        out += QLatin1String(" COLLATE ") + QLatin1String(kTextCaseCollation);
                    } else if (!wrapDistinct) {
                        out.insert(segmentAt, QLatin1String("mnemora.text_key("));
                        out += u')';
                    } else {
                        const Token& last = t_[j - 1];
                        out.truncate(segmentAt);
                        out += QStringLiteral("mnemora.text_key(mnemora_q.%1)")
                                   .arg(last.kind == Kind::Name ? quoteName(last.text.toLower()) : last.text.toLower());
                    }
                }
                i = j;
                continue;
            }
            // NOT LIKE is handled as one operator, so NOT is not written on its own.
            const bool notLike = isWord(i, "NOT") && i + 1 < e && isWord(i + 1, "LIKE");
            if (notLike || isWord(i, "LIKE")) {
                if (!emitLike(i, notLike, e, depth, lastSegmentAt, out, i)) return false;
                lastSegmentAt = -1;
                continue;
            }
            // Any clause word ends a WHERE or ORDER BY. WHERE starts its own conjunct check and
            // collects its selective tables before its operands are written.
            if (t_[i].kind == Kind::Word && endsClause(t_[i].upper)) {
                clause = Clause::Other;
                conjunct = false;
                if (t_[i].upper == QLatin1String("WHERE")) {
                    clause = Clause::Where;
                    conjunct = onlyConjuncts(i + 1, e);
                    noteSelectiveEqualities(i + 1, e);
                } else if (t_[i].upper == QLatin1String("ORDER")) {
                    clause = Clause::OrderBy;
                    orderAt = out.size();
                }
            }
            out += t_[i].space + tokenText(i);
            lastSegmentAt = -1;
            ++i;
        }
        // The select written so far goes inside the wrapper and the ORDER BY follows it: SELECT
        // DISTINCT a FROM t ORDER BY a becomes SELECT * FROM (SELECT DISTINCT a FROM t) AS
        // mnemora_q ORDER BY mnemora.text_key(mnemora_q.a).
        if (wrapDistinct && orderAt >= 0) {
            const QString select = out.mid(rangeAt, orderAt - rangeAt);
            const QString order = out.mid(orderAt);
            out.truncate(rangeAt);
            out += QStringLiteral("SELECT * FROM (%1) AS mnemora_q%2").arg(select.trimmed(), order);
        }
        // The LIMIT from TOP goes last, after the wrapper too.
        out += limit;
        return true;
    }

    // Table.Column = 'text' on a column with folded keys, where the comparison must hold
    // for a row to qualify: the key index finds the rows, the comparison itself still
    // decides. [b, eq) is the column, eq the `=`. Sets `resume` when it wrote anything.
    bool emitKeyedEquality(int b, int eq, int e, QString& out, int& resume) {
        // Returns false without writing when the tokens are not Table.Column = 'text' on a keyed
        // column; the caller then writes the operand the normal way.
        const KeyedColumn* keyed = keyedEquality(b, eq, e);
        if (!keyed) return false;
        // Two key narrowings of one table look alike to SQLite's planner, which would walk
        // the first: where the table's selective column is compared too, only its key
        // narrows, and this comparison filters the rows it finds.
        if (!keyed->selective && selectiveTables_.contains(keyed->table.toUpper())) return false;
        // In that case this comparison is written as an ordinary operand, and only the selective
        // column's rowid lookup narrows the table.
        const int value = eq + 1;
        const QString table = tokenText(b);
        // For T.Name = 'Abc' this writes (T.Name = 'Abc' COLLATE c AND T.rowid IN (SELECT
        // rowIdColumn FROM keyTable WHERE keyColumn = textKey of 'Abc')). The key lookup finds
        // candidate rows and the collated comparison still decides.
        out += t_[b].space + QStringLiteral("(%1.%2 = %3 COLLATE %4 AND %1.rowid IN (SELECT %5 FROM %6 WHERE %7 = %8))")
                                 .arg(table, tokenText(b + 2), tokenText(value), QLatin1String(kTextCaseCollation),
                                      quoteName(keyed->rowIdColumn), quoteName(keyed->keyTable), quoteName(keyed->keyColumn),
                                      quoteString(textKey(t_[value].text)));
        // Continues after the string, which was written here.
        resume = value + 1;
        return true;
    }

    // The keyed column of Table.Column = 'text' at [b, eq) (eq the `=`), or null when the
    // tokens are no such comparison.
    const KeyedColumn* keyedEquality(int b, int eq, int e) const {
        // The column must be exactly three tokens, table, dot or !, column, with = right after
        // them.
        if (keyed_.isEmpty() || eq != b + 3 || !isColumnRef(b, eq) || !isOp(eq, u"=")) return nullptr;
        const int value = eq + 1;
        // The string must be the whole right operand. isBoundary(value + 1) is reached only when
        // value + 1 < e.
        const bool ends = value + 1 >= e || isBoundary(value + 1) || isOp(value + 1, u")");
        if (value >= e || t_[value].kind != Kind::String || !ends) return nullptr;
        // Looked up by the column's text in capitals; the table before the dot must also be the
        // table of that entry, ignoring case.
        const auto it = keyed_.constFind(t_[b + 2].text.toUpper());
        if (it == keyed_.constEnd() || t_[b].text.compare(it->table, Qt::CaseInsensitive) != 0) return nullptr;
        return &it.value();
    }

    // The tables whose selective column a WHERE clause [b, e) compares with a text.
    void noteSelectiveEqualities(int b, int e) {
        // Cleared for each WHERE, so one clause's tables do not affect the next.
        selectiveTables_.clear();
        // Tries every start position up to the end of the range, inside parentheses too, since k
        // steps by one rather than with next.
        for (int k = b; k + 4 <= e; ++k) {
            const KeyedColumn* keyed = keyedEquality(k, k + 3, e);
            if (keyed && keyed->selective) selectiveTables_.insert(keyed->table.toUpper());
        }
    }

    // Whether the SELECT of the level [b, e) is a SELECT DISTINCT.
    bool distinctSelect(int b, int e) const {
        // Only the first SELECT at this level counts; a subquery's SELECT sits inside parentheses
        // and is jumped over.
        for (int k = b; k < e; k = next(k)) {
            if (isWord(k, "SELECT")) return k + 1 < e && isWord(k + 1, "DISTINCT");
        }
        return false;
    }

    // SELECT [ALL|DISTINCT] TOP n: the TOP goes, LIMIT n ends the select.
    bool takeTop(int b, int e, QString& limit) {
        // TOP is looked for only directly after this level's SELECT and an optional DISTINCT or
        // ALL.
        int select = -1;
        for (int k = b; k < e; k = next(k)) {
            if (isWord(k, "SELECT")) {
                select = k;
                break;
            }
        }
        if (select < 0) return true;
        int k = select + 1;
        if (k < e && (isWord(k, "DISTINCT") || isWord(k, "ALL"))) ++k;
        if (k >= e || !isWord(k, "TOP")) return true;
        // Only digits pass: TOP 10 works, while TOP 1.5 and TOP 1e2 are refused.
        const bool whole = k + 1 < e && t_[k + 1].kind == Kind::Number &&
                           std::all_of(t_[k + 1].text.begin(), t_[k + 1].text.end(), isAsciiDigit);
        if (!whole) return fail(QStringLiteral("TOP must be followed by a whole number"));
        if (k + 2 < e && isWord(k + 2, "PERCENT")) return fail(QStringLiteral("TOP n PERCENT is not supported"));
        // The LIMIT goes at the very end of the level, so a compound select or an existing LIMIT
        // would receive it in the wrong place; both are refused.
        for (int m = b; m < e; m = next(m)) {
            if (isWord(m, "UNION") || isWord(m, "INTERSECT") || isWord(m, "EXCEPT") || isWord(m, "LIMIT")) {
                return fail(QStringLiteral("TOP cannot be combined with %1").arg(t_[m].upper));
            }
        }
        // TOP and its number are dropped; SELECT TOP 10 a FROM t becomes SELECT a FROM t LIMIT 10.
        skip_[k] = skip_[k + 1] = true;
        limit = QStringLiteral(" LIMIT ") + t_[k + 1].text;
        return true;
    }

    // [NOT] LIKE at `at`; the left operand is already in `out` from `leftAt`. Sets `resume`.
    bool emitLike(int at, bool negated, int e, int depth, int leftAt, QString& out, int& resume) {
        // `like` is the LIKE token itself; the pattern runs from the next token up to the next
        // boundary.
        const int like = negated ? at + 1 : at;
        const int r = like + 1;
        int re = r;
        while (re < e && !isBoundary(re)) re = next(re);
        if (leftAt < 0) return fail(QStringLiteral("LIKE needs a value on its left"));
        if (re == r) return fail(QStringLiteral("LIKE needs a pattern"));
        resume = re;
        // Set before the pattern is written, so the caller resumes after the pattern on every
        // successful path.
        QString pattern;
        // Only a pattern that is a single string literal can be checked now; any other pattern is
        // written as an expression and always goes through jet_like.
        if (re == r + 1 && t_[r].kind == Kind::String) {
            // Recorded for every literal pattern, before its parse succeeds or fails.
            longestLike_ = std::max(longestLike_, int(t_[r].text.size()));
            switch (nativeLikePattern(t_[r].text, pattern)) {
            case LikeForm::Invalid:
                return fail(QStringLiteral("invalid pattern string %1").arg(quoteString(t_[r].text)));
            case LikeForm::Native:
                if (negated) out += t_[at].space + t_[at].text;
                out += t_[like].space + t_[like].text + t_[r].space + pattern;
                return true;
            // The function gets the pattern as the client wrote it, not SQLite's form.
            case LikeForm::Function:
                pattern = quoteString(t_[r].text);
                break;
            }
        } else if (!emitSegment(r, re, depth, pattern)) {
            return false;
        }
        // The left operand is taken back out of `out` and becomes the first argument: Name LIKE
        // 'A*' becomes jet_like(Name, 'A*').
        QString left = out.mid(leftAt);
        out.truncate(leftAt);
        // The operand's leading blanks stay in front of the call, so it stays separated from the
        // token before it.
        const qsizetype lead =
            std::find_if(left.begin(), left.end(), [](QChar c) { return !isBlank(c); }) - left.begin();
        out += left.left(lead);
        if (negated) out += QLatin1String("NOT ");
        out += functionName("jet_like") + u'(' + left.mid(lead).trimmed() + QLatin1String(", ") + pattern.trimmed() +
               u')';
        return true;
    }

    // One operand between boundaries. `&` and Mod need the dialect's precedence spelled
    // out; anything else is written token by token.
    bool emitSegment(int b, int e, int depth, QString& out, bool conjunct = false) {
        // Steps with next, so a & or Mod inside parentheses does not make this operand structured;
        // parseAtom reaches it through emitRange instead.
        bool structured = false;
        for (int k = b; k < e; k = next(k)) {
            if (isOp(k, u"&") || isWord(k, "MOD")) structured = true;
        }
        if (structured) {
            int k = b;
            Piece p;
            if (!parseConcat(k, e, depth, p)) return false;
            // The parser stops at the first token it cannot join, as in a b & c, where b follows a
            // with no operator.
            if (k < e) return fail(QStringLiteral("missing operator before '%1'").arg(t_[k].text));
            out += t_[b].space + p.text;
            return true;
        }
        // Without & or Mod, the operand is copied token by token, with calls and parenthesised
        // groups rewritten recursively.
        for (int k = b; k < e;) {
            if (isCall(k, e)) {
                out += t_[k].space;
                if (!emitCall(k, depth, out)) return false;
                k = t_[k + 1].match + 1;
            } else if (isOp(k, u"(")) {
                // A condition in parentheses that is the whole operand is a conjunct too.
                const bool group = conjunct && k == b && t_[k].match + 1 == e;
                // `group` is true only when the parentheses span the whole operand in a conjunct
                // context, so their inside may use the key lookup too.
                out += t_[k].space + u'(';
                if (!emitRange(k + 1, t_[k].match, depth + 1, out, group)) return false;
                out += t_[t_[k].match].space + u')';
                k = t_[k].match + 1;
            } else {
                out += t_[k].space + tokenText(k);
                ++k;
            }
        }
        return true;
    }

    bool emitCall(int k, int depth, QString& out) {
        // `close` is the ) paired with the ( after the name.
        const int open = k + 1;
        const int close = t_[open].match;
        const FunctionRule* rule = findFunction(t_[k].upper);
        // Functions outside the table keep their name; their arguments are written as one range in
        // which commas are boundaries.
        if (!rule) {
            out += t_[k].text + t_[open].space + u'(';
            if (!emitRange(open + 1, close, depth + 1, out)) return false;
            out += t_[close].space + u')';
            return true;
        }
        // Each argument is split at the commas of this level and written separately, so it can be
        // placed inside CASE or coalesce.
        QStringList args;
        if (open + 1 < close) {
            int argStart = open + 1;
            for (int m = open + 1;; m = next(m)) {
                if (m == close || isOp(m, u",")) {
                    // An empty argument, as in f(a,,b) or f(a,), is refused.
                    if (argStart == m) return fail(QStringLiteral("missing argument in %1()").arg(t_[k].text));
                    QString arg;
                    if (!emitRange(argStart, m, depth + 1, arg)) return false;
                    args << arg.trimmed();
                    argStart = m + 1;
                }
                if (m == close) break;
            }
        }
        // f() yields no arguments and is refused here, since every rule needs at least one.
        if (args.size() < rule->minArgs || args.size() > rule->maxArgs) {
            return fail(QStringLiteral("wrong number of arguments used with function %1()").arg(t_[k].text));
        }
        const QLatin1String jetName(rule->jetName);
        // IIf(c, a, b) becomes CASE WHEN c THEN a ELSE b END, and Nz(x) becomes coalesce(x, '');
        // Nz(x, y) uses y instead.
        if (jetName == QLatin1String("IIF")) {
            out += QStringLiteral("CASE WHEN %1 THEN %2 ELSE %3 END").arg(args[0], args[1], args[2]);
        } else if (jetName == QLatin1String("NZ")) {
            out += QStringLiteral("coalesce(%1, %2)").arg(args[0], args.size() == 2 ? args[1] : QStringLiteral("''"));
        } else {
            // Only the engine's own jet_ functions take the PostgreSQL schema prefix; trim, ltrim
            // and rtrim stay bare.
            const bool own = QLatin1String(rule->sqlName).startsWith(QLatin1String("jet_"));
            out += (own ? functionName(rule->sqlName) : QString::fromLatin1(rule->sqlName)) + u'(' +
                   args.join(QLatin1String(", ")) + u')';
        }
        return true;
    }

    // The dialect's precedence, loosest first: &, + -, Mod, * /, unary - +.
    bool parseConcat(int& k, int e, int depth, Piece& out) {
        // A single operand without & is returned unchanged.
        if (!parseAdd(k, e, depth, out)) return false;
        if (k >= e || !isOp(k, u"&")) return true;
        // Every & of one chain goes into one call: a & b & c becomes jet_concat(a, b, c).
        QStringList parts{out.text};
        while (k < e && isOp(k, u"&")) {
            ++k;
            Piece p;
            if (!parseAdd(k, e, depth, p)) return false;
            parts << p.text;
        }
        // On PostgreSQL each part is cast to text before the call.
        if (pg_) {
            for (QString& part : parts) part = QStringLiteral("CAST((%1) AS text)").arg(part);
        }
        // A call needs no parentheses of its own, so the result is not compound.
        out = {functionName("jet_concat") + u'(' + parts.join(QLatin1String(", ")) + u')', false};
        return true;
    }

    bool parseAdd(int& k, int e, int depth, Piece& out) {
        // Left-associative: a - b - c becomes (a - b) - c.
        if (!parseMod(k, e, depth, out)) return false;
        while (k < e && (isOp(k, u"+") || isOp(k, u"-"))) {
            const QString op = t_[k++].text;
            Piece r;
            if (!parseMod(k, e, depth, r)) return false;
            out = {wrap(out) + u' ' + op + u' ' + wrap(r), true};
        }
        return true;
    }

    bool parseMod(int& k, int e, int depth, Piece& out) {
        // Mod becomes %. Since * binds tighter, a Mod b * c becomes a % (b * c).
        if (!parseMul(k, e, depth, out)) return false;
        while (k < e && isWord(k, "MOD")) {
            ++k;
            Piece r;
            if (!parseMul(k, e, depth, r)) return false;
            out = {wrap(out) + QLatin1String(" % ") + wrap(r), true};
        }
        return true;
    }

    bool parseMul(int& k, int e, int depth, Piece& out) {
        // * and / bind tightest among the binary operators.
        if (!parseUnary(k, e, depth, out)) return false;
        while (k < e && (isOp(k, u"*") || isOp(k, u"/"))) {
            const QString op = t_[k++].text;
            Piece r;
            if (!parseUnary(k, e, depth, r)) return false;
            out = {wrap(out) + u' ' + op + u' ' + wrap(r), true};
        }
        return true;
    }

    bool parseUnary(int& k, int e, int depth, Piece& out) {
        // Repeated signs recurse once each, so their count is bounded too.
        if (depth > kMaxNesting) return fail(QStringLiteral("the expression is nested too deeply"));
        // Each sign wraps its operand: - -x becomes -(-x). A -- pair is never a sign here, because
        // the tokenizer reads it as a comment.
        if (k < e && (isOp(k, u"-") || isOp(k, u"+"))) {
            const QString op = t_[k++].text;
            Piece operand;
            if (!parseUnary(k, e, depth + 1, operand)) return false;
            out = {op + wrap(operand), true};
            return true;
        }
        return parseAtom(k, e, depth, out);
    }

    bool parseAtom(int& k, int e, int depth, Piece& out) {
        // Reached when an operator comes last, as in a &.
        if (k >= e) return fail(QStringLiteral("an operator is missing an operand"));
        const Token& t = t_[k];
        // A call, a parenthesised range (written through emitRange, so LIKE and comparisons work
        // inside it), or a literal or name.
        if (isCall(k, e)) {
            if (!emitCall(k, depth, out.text)) return false;
            k = t_[k + 1].match + 1;
            return true;
        }
        // A parenthesised group is kept as written; it is not marked compound, so it is not
        // wrapped again.
        if (isOp(k, u"(")) {
            out.text = QStringLiteral("(");
            if (!emitRange(k + 1, t.match, depth + 1, out.text)) return false;
            out.text += u')';
            k = t.match + 1;
            return true;
        }
        // Mod cannot start an operand.
        if (t.kind == Kind::String || t.kind == Kind::Number ||
            ((t.kind == Kind::Word || t.kind == Kind::Name) && !isWord(k, "MOD"))) {
            out.text = tokenText(k++);
            // Joins a qualified name with dots, so T!F becomes T.F.
            while (k + 1 < e && (isOp(k, u".") || isOp(k, u"!")) &&
                   (t_[k + 1].kind == Kind::Word || t_[k + 1].kind == Kind::Name)) {
                out.text += u'.' + tokenText(k + 1);
                k += 2;
            }
            return true;
        }
        return fail(QStringLiteral("missing operand before '%1'").arg(t.text));
    }

    // The tokens of the statement, in order; indices into this vector are used throughout.
    std::vector<Token> t_;
    // One flag per token: true means the token is not written and counts as a boundary.
    std::vector<bool> skip_;
    // Keyed columns by column name in capitals; an empty map turns the key lookup off.
    const KeyedColumns& keyed_;
    QSet<QString> selectiveTables_;  // of the WHERE clause being written
    std::optional<Error> error_;
    // The largest length in characters of a literal LIKE pattern, or 0 when there is none.
    int longestLike_ = 0;
    bool pg_ = false;
};

}  // namespace

// True when the trimmed text starts with SELECT, TRANSFORM, PARAMETERS or WITH, in any case, and
// the keyword is not followed by a letter or digit: select* is a query, SELECTED is not.
bool looksLikeQuery(const QString& source) {
    const QString text = source.trimmed();
    for (const char* word : {"SELECT", "TRANSFORM", "PARAMETERS", "WITH"}) {
        const QLatin1String keyword(word);
        if (text.startsWith(keyword, Qt::CaseInsensitive) &&
            (text.size() == keyword.size() || !text[keyword.size()].isLetterOrNumber())) {
            return true;
        }
    }
    return false;
}

// Tokenizes, handles the semicolon, pairs the parentheses, and then hands the tokens to
// Translator.
Result<TranslatedSql> translateJetSql(const QString& jetSql, const KeyedColumns& keyed, SqlDialect dialect) {
    auto tokenized = tokenize(jetSql);
    if (!tokenized) return tokenized.status();
    std::vector<Token> tokens = std::move(tokenized.value());

    // A semicolon inside a string is part of a String token and is not found here.
    const auto semicolon = std::find_if(tokens.begin(), tokens.end(),
                                        [](const Token& t) { return t.kind == Kind::Op && t.text == u";"; });
    // A semicolon is accepted only as the last token; trailing blanks make no token, so "SELECT 1;
    // " passes and "SELECT 1;;" does not.
    if (semicolon != tokens.end()) {
        if (semicolon + 1 != tokens.end()) {
            return syntaxError(QStringLiteral("only one statement is allowed; characters found after the end of "
                                              "the SQL statement"));
        }
        tokens.erase(semicolon);
    }
    // Blank text, comment-only text and a lone ; all end here.
    if (tokens.empty()) return syntaxError(QStringLiteral("the SQL text is empty"));
    // The statement word starts the output with no blanks before it.
    tokens.front().space.clear();

    // A stack of open parentheses; each ) is paired with the most recent unmatched (.
    std::vector<int> open;
    for (int k = 0; k < int(tokens.size()); ++k) {
        if (tokens[k].kind != Kind::Op) continue;
        if (tokens[k].text == u"(") {
            // At most kMaxNesting parentheses may be open at once; one more is refused before any
            // recursion runs.
            if (int(open.size()) >= kMaxNesting) {
                return syntaxError(QStringLiteral("the expression is nested too deeply"));
            }
            open.push_back(k);
        } else if (tokens[k].text == u")") {
            if (open.empty()) return syntaxError(QStringLiteral("extra ) in the SQL text"));
            // Both partners record each other, so next and emitCall can jump in either direction.
            tokens[k].match = open.back();
            tokens[open.back()].match = k;
            open.pop_back();
        }
    }
    if (!open.empty()) return syntaxError(QStringLiteral("missing ) in the SQL text"));

    // Translator owns the tokens from here; `keyed` is used by reference for the length of run().
    return Translator(std::move(tokens), keyed, dialect).run();
}

}  // namespace mnemora::engine::sqlite
