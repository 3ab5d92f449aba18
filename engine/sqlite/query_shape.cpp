/*
 * Rewrites SQL text by scanning it one token at a time. Quoted runs and comments are copied whole.
 * An ASCII integer that follows a comparison operator once WHERE has been seen becomes ?k, and its
 * value is recorded. inWhere and afterComparison carry state from token to token: blanks leave
 * afterComparison as it is, and every other token resets it.
 */
#include "engine/sqlite/query_shape.h"

namespace mnemora::engine::sqlite {

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Index just past a quoted run opened at `i` (`close` ends it; doubled, it stands for itself).
qsizetype skipQuoted(const QString& s, qsizetype i, QChar close) {
    for (++i; i < s.size(); ++i) {
        if (s[i] != close) continue;
        // In '…', "…" and `…` a doubled closer stands for itself, while in […] the first ] ends
        // the run; an unclosed run extends to the end of the text.
        if (close != u']' && i + 1 < s.size() && s[i + 1] == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

}  // namespace

QueryShape shapeOf(const QString& sql) {
    QueryShape shape;
    if (sql.contains(u'?')) {
        shape.sql = sql;
        return shape;
    }
    shape.shaped = true;
    shape.sql.reserve(sql.size());
    bool inWhere = false;
    bool afterComparison = false;
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        qsizetype end = i + 1;
        bool comparison = false;
        if (c == u'\'' || c == u'"' || c == u'`') {
            end = skipQuoted(sql, i, c);
        } else if (c == u'[') {
            end = skipQuoted(sql, i, u']');
        } else if (c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
            // A -- comment ends before its newline, which the next step copies as a blank.
            end = sql.indexOf(u'\n', i);
            end = end < 0 ? sql.size() : end;
        } else if (c == u'/' && i + 1 < sql.size() && sql[i + 1] == u'*') {
            end = sql.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? sql.size() : end + 2;
        } else if (c.isSpace()) {
            shape.sql += c;
            ++i;
            continue;  // blanks between an operator and its literal keep it in view
        } else if (c == u'=' || c == u'<' || c == u'>' || (c == u'!' && i + 1 < sql.size() && sql[i + 1] == u'=')) {
            while (end < sql.size() && (sql[end] == u'=' || sql[end] == u'>')) ++end;
            comparison = true;
        } else if (c.isDigit()) {
            while (end < sql.size() && isWordChar(sql[end])) ++end;
            // A limit of 18 digits keeps toLongLong within qint64, and a following '.' marks a
            // real such as "1.5".
            const bool plainInteger = (end == sql.size() || sql[end] != u'.') && end - i <= 18;
            bool digitsOnly = plainInteger;
            // isDigit also accepts non-ASCII digits, which toLongLong would not read.
            for (qsizetype k = i; digitsOnly && k < end; ++k) digitsOnly = sql[k].isDigit() && sql[k].unicode() < 128;
            if (inWhere && afterComparison && digitsOnly) {
                shape.values.push_back(sql.mid(i, end - i).toLongLong());
                // k is the count after the push: "WHERE ObjectID = 17 AND Type = 3" becomes "WHERE
                // ObjectID = ?1 AND Type = ?2" with values {17, 3}.
                shape.sql += u'?' + QString::number(shape.values.size());
                afterComparison = false;
                i = end;
                continue;
            }
        } else if (isWordChar(c)) {
            while (end < sql.size() && isWordChar(sql[end])) ++end;
            // inWhere is never reset, so comparisons anywhere after the first WHERE are shaped.
            if (QStringView(sql).mid(i, end - i).compare(u"WHERE", Qt::CaseInsensitive) == 0) inWhere = true;
        } else if (c == u'.') {
            // "1.5" and ".5" are not integers: keep the digits that follow with the point.
            while (end < sql.size() && isWordChar(sql[end])) ++end;
        }
        shape.sql += QStringView(sql).mid(i, end - i);
        // Any other token, such as "(" or "-", ends the comparison, so "= -5" keeps its literal.
        afterComparison = comparison;
        i = end;
    }
    return shape;
}

}  // namespace mnemora::engine::sqlite
