#include "engine/sqlite/system_database.h"

#include "engine/errors.h"
#include "engine/sqlite/connection.h"
#include "engine/sqlite/pool_keys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace mnemora::engine::sqlite {

namespace {

QString hashPassword(const QString& salt, const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

Status createFile(const QString& hostPath, const QStringList& statements) {
    if (QFileInfo::exists(hostPath)) {
        return errors::engine(QStringLiteral("The file '%1' already exists.").arg(hostPath));
    }
    sqlite3* db = nullptr;
    const QByteArray path = hostPath.toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString detail = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return Error{errors::kCannotOpen, QStringLiteral("Cannot create the database file '%1'.").arg(hostPath), detail};
    }
    for (const QString& statement : statements) {
        char* message = nullptr;
        if (sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            const QString detail = QString::fromUtf8(message);
            sqlite3_free(message);
            sqlite3_close_v2(db);
            QFile::remove(hostPath);
            return errors::engine(QStringLiteral("Cannot create the database file '%1'.").arg(hostPath), detail);
        }
    }
    sqlite3_close_v2(db);
    return Status::ok();
}

QString literal(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

Status verifyAccount(const QString& systemDbHostPath, const QString& user, const QString& password) {
    auto connection = Connection::open(systemDbHostPath);
    if (!connection) {
        return Error{3028,
                     QStringLiteral("Cannot start: the system database '%1' is missing or cannot be opened.")
                         .arg(systemDbHostPath),
                     connection.error().description};
    }
    auto stmt = (*connection)->prepare(QStringLiteral("SELECT Salt, PasswordHash FROM Accounts WHERE Name = ?1"));
    if (!stmt) return stmt.status();
    stmt->bind(1, user);
    if (sqlite3_step(stmt->get()) != SQLITE_ROW) return errors::badAccount();
    const QString salt = stmt->column(0).toString();
    const QString hash = stmt->column(1).toString();
    if (hashPassword(salt, password) != hash) return errors::badAccount();
    return Status::ok();
}

QString systemDbFromIni(const QString& iniHostPath) {
    QFile file(iniHostPath);
    if (!QFileInfo(iniHostPath).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inOptions = false;
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inOptions = line.compare(QLatin1String("[Options]"), Qt::CaseInsensitive) == 0;
        } else if (inOptions && line.startsWith(QLatin1String("SystemDB="), Qt::CaseInsensitive)) {
            return line.mid(9).trimmed();
        }
    }
    return {};
}

}  // namespace mnemora::engine::sqlite

namespace mnemora::engine {

Account defaultAccount() { return {QStringLiteral("Vuser1"), QStringLiteral("PxVolen")}; }

QString sqliteIndexName(const QString& table, const QString& indexName) { return table + QLatin1Char('_') + indexName; }

Status createPoolFile(const QString& hostPath) {
    const QString text = QStringLiteral(" VARCHAR(%1) COLLATE NOCASE").arg(kTextColumnSize);
    const auto index = [](const char* table, const char* column) {
        return QStringLiteral("CREATE INDEX %1 ON %2(%3)")
            .arg(sqliteIndexName(QLatin1String(table), QLatin1String(column)), QLatin1String(table),
                 QLatin1String(column));
    };
    QStringList statements{
            QStringLiteral("PRAGMA journal_mode=WAL"),
            QStringLiteral("CREATE TABLE Objects(ObjectID INTEGER PRIMARY KEY AUTOINCREMENT, Level SMALLINT, "
                           "GAppName%1, Container%1, Type%1, Name%1, Tag%1)")
                .arg(text),
            QStringLiteral("CREATE TABLE Props(ObjectID INTEGER, PropertyID INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "Property%1, ValueAlpha%1, ValueNum DOUBLE, PropSource%1, PropType SMALLINT)")
                .arg(text),
            QStringLiteral("CREATE TABLE Methods(ObjectID INTEGER, MethodID INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "MethType%1, Method%1, MethAction%1)")
                .arg(text),
            // "PrimaryKey" of Objects and "PropertyID" of Props are the tables' own row order;
            // the text indexes (Name, Type, Property, ValueAlpha) are on the folded keys.
            index("Props", "ObjectID"),
            index("Methods", "ObjectID"),
            QStringLiteral("CREATE TRIGGER Objects_DeleteOwned AFTER DELETE ON Objects BEGIN "
                           "DELETE FROM Props WHERE ObjectID = old.ObjectID; "
                           "DELETE FROM Methods WHERE ObjectID = old.ObjectID; END"),
    };
    statements << sqlite::keySchemaStatements();
    return sqlite::createFile(hostPath, statements);
}

Status createSystemDatabase(const QString& hostPath, const QList<Account>& accounts) {
    QStringList statements{
        QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("CREATE TABLE Accounts(Name VARCHAR(20) COLLATE NOCASE PRIMARY KEY, Salt VARCHAR(32), "
                       "PasswordHash VARCHAR(64))"),
    };
    for (const Account& account : accounts) {
        const QString salt = QString::number(QRandomGenerator::system()->generate64(), 16);
        statements << QStringLiteral("INSERT INTO Accounts VALUES (%1, %2, %3)")
                          .arg(sqlite::literal(account.name), sqlite::literal(salt), sqlite::literal(sqlite::hashPassword(salt, account.password)));
    }
    return sqlite::createFile(hostPath, statements);
}

}  // namespace mnemora::engine
