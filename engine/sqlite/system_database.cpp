/*
 * Creates new SQLite files from lists of statements and checks accounts against a system database.
 * Passwords are hashed with yescrypt through libxcrypt. `checkPassword` also accepts first-format
 * salted SHA-256 hex, and `verifyAccount` rewrites such a hash as yescrypt once the password is
 * known to match. `createFile` refuses an existing path and removes a half-built file.
 * `createPoolFile` and `createSystemDatabase` only assemble the schema they hand to it.
 */
#include "engine/sqlite/system_database.h"

#include "engine/errors.h"
#include "engine/sqlite/connection.h"
#include "engine/sqlite/library_settings.h"
#include "engine/sqlite/pool_keys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <crypt.h>
#include <sqlite3.h>

namespace mnemora::engine::sqlite {

namespace {

// yescrypt's cost factor (libxcrypt's default, 1 to 11): about a few tens of milliseconds and
// 16 MiB a check, the cost of an interactive sign-in.
constexpr unsigned long kYescryptCost = 5;

// Files of the first format hold SHA-256 over "salt:password" in hex, with the salt beside it.
QString legacyHash(const QString& salt, const QString& password) {
    // The salt and password are joined with a colon, encoded as UTF-8 and hashed; the result is 64
    // lowercase hex characters.
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Equal texts, compared in a time that does not depend on where they differ.
bool sameText(const QByteArray& a, const QByteArray& b) {
    // Texts of different lengths return at once. Texts of equal length always run the full loop,
    // and the OR of byte XORs stays zero only when every byte matches.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

}  // namespace

Result<QString> hashPassword(const QString& password) {
    // The "$y$" prefix selects yescrypt, and `kYescryptCost` sets its cost.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given: libxcrypt takes them from the system's random source.
    if (!crypt_gensalt_rn("$y$", kYescryptCost, nullptr, 0, setting, sizeof setting))
        return classic::error(classic::Fault::CannotMakeSalt, {}, QString::fromLocal8Bit(strerror(errno)));
    crypt_data data{};
    const QByteArray utf8 = password.toUtf8();
    const char* hashed = crypt_r(utf8.constData(), setting, &data);
    // libxcrypt reports failure either as null or as a string starting with '*'; both are taken as
    // a failure.
    if (!hashed || hashed[0] == '*')
        return classic::error(classic::Fault::CannotHashPassword, {}, QString::fromLocal8Bit(strerror(errno)));
    return QString::fromLatin1(hashed);
}

bool checkPassword(const QString& storedHash, const QString& salt, const QString& password, bool* upgrade) {
    if (upgrade) *upgrade = false;
    // A stored crypt string doubles as the setting, because crypt output begins with its own
    // setting. Hashing the password with it must reproduce the string exactly, and `upgrade` stays
    // false on this path.
    if (storedHash.startsWith(QLatin1Char('$'))) {
        crypt_data data{};
        const QByteArray stored = storedHash.toLatin1();
        const char* hashed = crypt_r(password.toUtf8().constData(), stored.constData(), &data);
        return hashed && hashed[0] != '*' && sameText(QByteArray(hashed), stored);
    }
    // The first-format hash is recomputed with the stored salt, and `upgrade` is set only when it
    // matches.
    const bool ok = sameText(legacyHash(salt, password).toLatin1(), storedHash.toLatin1());
    if (upgrade) *upgrade = ok;
    return ok;
}

namespace {

Status createFile(const QString& hostPath, const QStringList& statements) {
    // An existing path is never opened or overwritten.
    if (QFileInfo::exists(hostPath)) {
        return errors::engine(QStringLiteral("The file '%1' already exists.").arg(hostPath));
    }
    applyLibrarySettings();
    sqlite3* db = nullptr;
    const QByteArray path = hostPath.toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // The message is read before the handle is closed, since closing frees it.
        const QString detail = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return classic::error(classic::Fault::CannotCreateFile, {hostPath}, detail);
    }
    for (const QString& statement : statements) {
        char* message = nullptr;
        // Statements run in order. The first failure stops the run, closes the file and deletes
        // it, so no partly built schema remains.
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
    // Single quotes are doubled: O'Neil becomes 'O''Neil'.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

Status verifyAccount(const QString& systemDbHostPath, const QString& user, const QString& password) {
    auto connection = Connection::open(systemDbHostPath);
    if (!connection) {
        return classic::error(classic::Fault::SystemDatabaseMissing, {systemDbHostPath}, connection.error().description);
    }
    QString salt;
    QString hash;
    {
        auto stmt = (*connection)->prepare(QStringLiteral("SELECT Salt, PasswordHash FROM Accounts WHERE Name = ?1"));
        if (!stmt) return stmt.status();
        stmt->bind(1, user);
        // An unknown name gets the same error as a wrong password.
        if (sqlite3_step(stmt->get()) != SQLITE_ROW) return errors::badAccount();
        salt = stmt->column(0).toString();
        hash = stmt->column(1).toString();
    }
    bool upgrade = false;
    if (!checkPassword(hash, salt, password, &upgrade)) return errors::badAccount();
    if (upgrade) {
        // A hash of the first format is replaced by a yescrypt one now that the password is
        // known. Best effort: a read-only or busy file still signs in, and upgrades next time.
        if (Result<QString> strong = hashPassword(password)) {
            if (auto update = (*connection)->prepare(
                    QStringLiteral("UPDATE Accounts SET Salt = '', PasswordHash = ?1 WHERE Name = ?2 AND PasswordHash = ?3"))) {
                update->bind(1, *strong);
                update->bind(2, user);
                update->bind(3, hash);
                (void)sqlite3_step(update->get());
            }
        }
    }
    return Status::ok();
}

QString systemDbFromIni(const QString& iniHostPath) {
    QFile file(iniHostPath);
    if (!QFileInfo(iniHostPath).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inOptions = false;
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each section header switches the search on or off, so only lines under [Options]
            // count, and the first SystemDB= line there wins. The 9 skips "SystemDB=": "SystemDB=
            // sys.db" yields "sys.db".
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

// For example, table Props with index ObjectID gives Props_ObjectID.
QString sqliteIndexName(const QString& table, const QString& indexName) { return table + QLatin1Char('_') + indexName; }

Status createPoolFile(const QString& hostPath) {
    // Every text column gets this declaration: a VARCHAR of `kTextColumnSize` compared without
    // regard to case.
    const QString text = QStringLiteral(" VARCHAR(%1) COLLATE NOCASE").arg(kTextColumnSize);
    const auto index = [](const char* table, const char* column) {
        return QStringLiteral("CREATE INDEX %1 ON %2(%3)")
            .arg(sqliteIndexName(QLatin1String(table), QLatin1String(column)), QLatin1String(table),
                 QLatin1String(column));
    };
    // WAL mode is set before any table exists. The trigger deletes an object's Props and Methods
    // rows together with the object.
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
    // The key schema statements run after the base tables they refer to.
    statements << sqlite::keySchemaStatements();
    return sqlite::createFile(hostPath, statements);
}

Status createSystemDatabase(const QString& hostPath, const QList<Account>& accounts) {
    QStringList statements{
        QStringLiteral("PRAGMA journal_mode=WAL"),
        // PasswordHash holds a yescrypt hash ("$y$...", its salt inside); Salt is kept for
        // files of the first format, whose hashes are upgraded at their next sign-in.
        QStringLiteral("CREATE TABLE Accounts(Name VARCHAR(20) COLLATE NOCASE PRIMARY KEY, Salt VARCHAR(32), "
                       "PasswordHash VARCHAR(255))"),
    };
    for (const Account& account : accounts) {
        // Every hash is made before the file is created, so a hashing failure leaves no file
        // behind.
        Result<QString> hash = sqlite::hashPassword(account.password);
        if (!hash) return hash.status();
        // Salt is written empty, and both values are quoted as literals because the statements run
        // as plain text.
        statements << QStringLiteral("INSERT INTO Accounts VALUES (%1, '', %2)")
                          .arg(sqlite::literal(account.name), sqlite::literal(*hash));
    }
    return sqlite::createFile(hostPath, statements);
}

}  // namespace mnemora::engine
