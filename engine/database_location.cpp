/*
 * Recognises, splits and rebuilds PostgreSQL database locations written URI#schema, and checks the
 * schema name's rules.
 */
#include "engine/database_location.h"

#include "engine/errors.h"

namespace mnemora::engine {

bool isDatabaseUri(const QString& location) {
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

bool isValidSchemaName(const QString& schema) {
    if (schema.isEmpty() || schema.size() > 63 || schema == QLatin1String("mnemora")) return false;
    if (schema[0].unicode() >= u'0' && schema[0].unicode() <= u'9') return false;
    // Only lower-case a-z, digits and _ pass, so "Pool1" fails.
    for (const QChar c : schema) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_')) return false;
    }
    return true;
}

Result<DatabaseLocation> parseDatabaseLocation(const QString& location) {
    const qsizetype hash = location.lastIndexOf(QLatin1Char('#'));
    if (!isDatabaseUri(location) || hash < 0) {
        return errors::invalidOperation(QStringLiteral("'%1' is not a database location").arg(location));
    }
    DatabaseLocation parsed{location.left(hash), location.mid(hash + 1)};
    if (!isValidSchemaName(parsed.schema)) {
        return errors::invalidOperation(QStringLiteral("'%1' is not a valid pool schema name").arg(parsed.schema));
    }
    return parsed;
}

QString databaseLocation(const DatabaseLocation& location) { return location.uri + QLatin1Char('#') + location.schema; }

}  // namespace mnemora::engine
