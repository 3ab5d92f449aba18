// The RECALL request as text: which form MNP1 selects on a pool, the " WITH: " criteria and
// the WHERE text built from them, the "NAMES CONTAINING" text and the pool MNP2 names.
// Pure text work, no pool is touched. Client text spliced into SQL is always quoted so that
// a delimiter inside it stays data.
#pragma once

#include <QChar>
#include <QString>

#include <optional>
#include <vector>

namespace mnemora::commands::recall {

// The longest request (MNP1, trimmed) RECALL takes, as long as the longest client SELECT
// text the engine runs; a longer one is answered with a failure before any work.
inline constexpr qsizetype kMostRequestCharacters = 65536;

// The forms in the order they are tried on the capitalised request.
enum class Form {
    Select,                     // "SELECT ..." run as the client's query
    AllMemoriesPools,           // "ALL MEMORIES POOLS"
    LastObjectId,               // "LAST OBJECTID"
    CountObjects,               // "COUNT OBJECTS"
    Names,                      // "NAMES"
    ValueSearch,                // "ANY NAME ... WITH: p=v"
    PropertyNamesWithoutLines,  // "PROPERTY NAMES WITHOUT LINES"
    PropertyNames,              // "PROPERTY NAMES..."
    NamesByCriteria,            // "NAMES ... WITH: ..."
    NamesContaining,            // "NAMES CONTAINING "..."
    CountProperties,            // "COUNT PROPERTIES..."
    CountOf,                    // "COUNT OF x"
    ValuesOf,                   // "VALUES OF x"
    ByNameAndCriteria,          // "name WITH: ..."
    ByName,                     // anything else: an object name
};

// The form `u1` (the trimmed request in capitals) selects on pool `pool`. The property-name
// forms answer on pool 0 only in development mode.
Form formOf(const QString& u1, int pool, bool developmentMode);

// `text` between two `delimiter`s, each delimiter inside it doubled.
QString quoted(const QString& text, QChar delimiter);

struct Criterion {
    QString property;
    QString value;           // empty for an item without "="
    bool withValue = false;  // the item had "=": its value must be equal, not merely present
};

struct CriteriaClause {
    std::vector<Criterion> criteria;  // the list's items in order
    QChar delimiter;                  // string delimiter of `where`
    QString where;                    // " WHERE " and the criteria fragments
    // What the SQL pass runs: `where`, or only its clause made from the whole list when no
    // single Props row can meet every criterion (the fragments are ANDed on one row), so
    // that the engine can answer it from an index. Both select the same rows.
    QString searchWhere;
};

// The criteria list of a request containing " WITH: ": the caller's text after the first
// " WITH:", trimmed of blanks. Empty when `u1` has no " WITH: ".
QString criteriaListOf(const QString& mnp1, const QString& u1);

// Splits the list at "," and builds the WHERE text. The delimiter is the double quote
// unless the list holds one and no single quote; an empty list has no items.
CriteriaClause parseCriteria(const QString& list);

// The text between the first two double quotes of `u1`; nullopt when they are missing.
std::optional<QString> containsTextOf(const QString& u1);

// The pool MNP2 names, trimmed: what follows "FROM " when it starts so; empty for all pools.
QString poolTextOf(const QString& mnp2, const QString& u2);

}  // namespace mnemora::commands::recall
