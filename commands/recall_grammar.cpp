/*
 * Turns the capitalised RECALL request into a form and its parts. formOf tries the forms in a
 * fixed order, so an earlier test wins over a later one. criteriaListOf cuts the list after "
 * WITH:" from the caller's text, and parseCriteria splits that list into criteria and builds the
 * WHERE text the SQL passes run. containsTextOf and poolTextOf extract the quoted search text and
 * the pool name.
 */
#include "commands/recall_grammar.h"

#include "host/text.h"

#include <QStringList>

namespace mnemora::commands::recall {

namespace {

const QString kWith = QStringLiteral(" WITH: ");
constexpr QChar kQuote = u'"';
constexpr QChar kApostrophe = u'\'';

// Text equality as the engine's columns compare (letter case ignored for ASCII only).
bool engineTextEqual(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Whether one row could hold every criterion: all properties equal, and all values that
// must be equal equal too.
bool oneRowCanMeetAll(const std::vector<Criterion>& criteria) {
    const Criterion* valued = nullptr;
    for (const Criterion& c : criteria) {
        if (!engineTextEqual(c.property, criteria.front().property)) return false;
        if (!c.withValue) continue;
        if (valued && !engineTextEqual(c.value, valued->value)) return false;
        valued = &c;
    }
    return true;
}

}  // namespace

Form formOf(const QString& u1, int pool, bool developmentMode) {
    // The property-name forms answer on any pool but 0, and on pool 0 only in development mode.
    // Otherwise the request falls through: "PROPERTY NAMES" on pool 0 ends as ByName.
    const bool propertyFormsAnswer = pool != 0 || developmentMode;
    const bool withCriteria = u1.contains(kWith);
    if (u1.startsWith(QLatin1String("SELECT "))) return Form::Select;
    if (u1 == QLatin1String("ALL MEMORIES POOLS")) return Form::AllMemoriesPools;
    if (u1 == QLatin1String("LAST OBJECTID")) return Form::LastObjectId;
    if (u1 == QLatin1String("COUNT OBJECTS")) return Form::CountObjects;
    if (u1 == QLatin1String("NAMES")) return Form::Names;
    // Without " WITH: ", an "ANY NAME ..." request is not a value search and ends as a name.
    if (u1.startsWith(QLatin1String("ANY NAME ")) && withCriteria) return Form::ValueSearch;
    // Tested before the "PROPERTY NAMES" prefix, which would otherwise take it.
    if (u1 == QLatin1String("PROPERTY NAMES WITHOUT LINES") && propertyFormsAnswer)
        return Form::PropertyNamesWithoutLines;
    if (u1.startsWith(QLatin1String("PROPERTY NAMES")) && propertyFormsAnswer) return Form::PropertyNames;
    // Tested before NAMES CONTAINING, so "NAMES CONTAINING "X" WITH: a=1" is NamesByCriteria; a
    // bare "NAMES" was already taken above.
    if (u1.startsWith(QLatin1String("NAMES ")) && withCriteria) return Form::NamesByCriteria;
    if (u1.startsWith(QLatin1String("NAMES CONTAINING "))) return Form::NamesContaining;
    if (u1.startsWith(QLatin1String("COUNT PROPERTIES"))) return Form::CountProperties;
    if (u1.startsWith(QLatin1String("COUNT OF "))) return Form::CountOf;
    if (u1.startsWith(QLatin1String("VALUES OF "))) return Form::ValuesOf;
    if (withCriteria) return Form::ByNameAndCriteria;
    return Form::ByName;
}

// For example, quoted(say "hi", '"') gives "say ""hi""".
QString quoted(const QString& text, QChar delimiter) {
    QString body = text;
    body.replace(delimiter, QString(2, delimiter));
    return delimiter + body + delimiter;
}

QString criteriaListOf(const QString& mnp1, const QString& u1) {
    if (!u1.contains(kWith)) return {};
    // Searched in the caller's text, so that letters whose capitals are longer than they are
    // cannot shift the cut.
    const qsizetype at = mnp1.indexOf(QLatin1String(" WITH:"), 0, Qt::CaseInsensitive);
    if (at < 0) return {};
    // Six characters skip " WITH:", so "Car WITH: colour=red" gives "colour=red".
    return host::Trim(mnp1.mid(at + 6));
}

CriteriaClause parseCriteria(const QString& list) {
    CriteriaClause clause;
    // With both quotes in the list either delimiter would meet itself; the double quote is
    // kept, and doubling makes the one inside the text data.
    clause.delimiter = kQuote;
    if (!list.contains(kApostrophe)) clause.delimiter = kApostrophe;
    // Net effect: a list with neither quote, or with only an apostrophe, gets the double quote; a
    // list with only a double quote gets the apostrophe, so a="x" is delimited by '.
    if (!list.contains(kQuote)) clause.delimiter = kQuote;
    const QChar d = clause.delimiter;
    // The pattern for an item without "=", which matches a row with any value.
    const QString anyValue = d + QStringLiteral("*") + d;

    clause.where = QStringLiteral(" WHERE ");
    clause.searchWhere = clause.where;
    // An empty list leaves no criteria and a WHERE with nothing after it.
    if (list.isEmpty()) return clause;
    for (const QString& item : list.split(u',')) {
        Criterion criterion;
        // Split at the item's first "=" only, so a value may itself hold "=".
        const qsizetype equals = item.indexOf(u'=');
        if (equals >= 0) {
            criterion.property = host::Trim(item.left(equals));
            criterion.value = host::Trim(item.mid(equals + 1));
            criterion.withValue = true;
        } else {
            criterion.property = host::Trim(item);
        }
        clause.where += clause.criteria.empty() ? QStringLiteral(" (Props.Property=")
                                                : QStringLiteral(" AND (Props.Property=");
        clause.where += quoted(criterion.property, d);
        if (equals >= 0) {
            clause.where += QStringLiteral(") AND (Props.ValueAlpha=") + quoted(criterion.value, d) + u')';
        } else {
            clause.where += QStringLiteral(") AND (Props.ValueAlpha like ") + anyValue + u')';
        }
        clause.criteria.push_back(std::move(criterion));
    }
    // With several items, the whole list is also read as one item, split at its first "=", so that
    // a value holding commas can still be found. For example, a=1, b=2 adds Property a with
    // ValueAlpha "1, b=2".
    if (list.contains(u',')) {
        const qsizetype equals = list.indexOf(u'=');
        const QString property = equals >= 0 ? host::Trim(list.left(equals)) : host::Trim(list);
        const QString value = equals >= 0 ? quoted(host::Trim(list.mid(equals + 1)), d) : anyValue;
        const QString wholeList = QStringLiteral("((Props.Property=") + quoted(property, d) +
                                  QStringLiteral(") AND (Props.ValueAlpha= ") + value + QStringLiteral("))");
        // When no single row can meet every item, the ANDed fragments select nothing, so the SQL
        // pass runs only the whole-list clause.
        clause.searchWhere = oneRowCanMeetAll(clause.criteria) ? clause.where + QStringLiteral(" OR ") + wholeList
                                                              : QStringLiteral(" WHERE ") + wholeList;
        clause.where += QStringLiteral(" OR ") + wholeList;
        return clause;
    }
    // Reassigned because where has grown since searchWhere was first set.
    clause.searchWhere = clause.where;
    return clause;
}

std::optional<QString> containsTextOf(const QString& u1) {
    // Read from u1, so the text is already in capitals: NAMES CONTAINING "AB" gives AB, and a
    // single quote with no partner gives nullopt.
    const qsizetype open = u1.indexOf(kQuote);
    if (open < 0) return std::nullopt;
    const qsizetype close = u1.indexOf(kQuote, open + 1);
    if (close < 0) return std::nullopt;
    return u1.mid(open + 1, close - open - 1);
}

QString poolTextOf(const QString& mnp2, const QString& u2) {
    // An empty MNP2 means every pool.
    if (mnp2.isEmpty()) return {};
    // The prefix is tested in capitals but the cut is taken from the caller's text, so "from
    // Notes" gives "Notes" with its letter case.
    if (u2.startsWith(QLatin1String("FROM "))) return host::Trim(mnp2.mid(5));
    return host::Trim(mnp2);
}

}  // namespace mnemora::commands::recall
