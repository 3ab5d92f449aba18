// Reads a pool file directly with SQLite and checks it against acknowledgement logs: every
// acknowledged gadget is there with its header and every property, and no marked gadget in
// the file is half written (an Objects row without all its Props rows, or Props rows that
// belong to no object). Prints the counts; exits 1 when anything is lost or half written.
// Usage: reliability_pool_check --pool FILE --acks LOG[,LOG...]
// An acknowledgement line is "<ObjectID>\t<name>"; ObjectID 0 means "find it by name".
#include "tests/reliability/driver_options.h"
#include "tests/reliability/marked_gadget.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <set>

using namespace mnemora::reliability;

namespace {

class Pool {
public:
    explicit Pool(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~Pool() { sqlite3_close(db_); }
    bool open() const { return db_ != nullptr; }

    // Runs `sql` with one integer or text parameter and calls `row` for each result row.
    template <typename Row>
    void each(const char* sql, const QVariant& parameter, Row row) const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return;
        if (parameter.typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(statement, 1, parameter.toLongLong());
        } else if (parameter.isValid()) {
            const QByteArray text = parameter.toString().toUtf8();
            sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
        sqlite3_finalize(statement);
    }

private:
    sqlite3* db_ = nullptr;
};

QString textAt(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text) : QString();
}

// True when object `id` has exactly the properties its marked name promises.
bool whole(const Pool& pool, long long id, const QString& name) {
    const int promised = promisedProperties(name).value_or(-1);
    std::set<int> seen;
    bool right = true;
    pool.each("SELECT Property, ValueAlpha, ValueNum FROM Props WHERE ObjectID = ?", QVariant(id), [&](sqlite3_stmt* s) {
        const QString property = textAt(s, 0);
        const int j = property.mid(1).toInt();
        if (j < 1 || j > promised || property != markedProperty(j) || textAt(s, 1) != markedValue(name, j) ||
            sqlite3_column_double(s, 2) != markedNumber(j) || !seen.insert(j).second)
            right = false;
    });
    return right && static_cast<int>(seen.size()) == promised;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const DriverOptions options(app.arguments().mid(1));
    const Pool pool(options.text(QStringLiteral("pool")));
    if (!pool.open()) {
        std::printf("cannot open pool %s\n", qPrintable(options.text(QStringLiteral("pool"))));
        return 1;
    }
    long long acknowledged = 0, found = 0, wholeCount = 0, halfWritten = 0, marked = 0, orphans = 0;
    for (const QString& log : options.text(QStringLiteral("acks")).split(u',', Qt::SkipEmptyParts)) {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) continue;
        while (!file.atEnd()) {
            const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(u'\t');
            if (fields.size() != 2) continue;
            ++acknowledged;
            const QString& name = fields.at(1);
            long long id = fields.at(0).toLongLong();
            bool headerRight = false;
            const char* byId =
                "SELECT ObjectID, Name, Type, Container, Tag, Level FROM Objects WHERE ObjectID = ?";
            const char* byName =
                "SELECT ObjectID, Name, Type, Container, Tag, Level FROM Objects WHERE Name = ? COLLATE BINARY";
            pool.each(id ? byId : byName, id ? QVariant(id) : QVariant(name), [&](sqlite3_stmt* s) {
                id = sqlite3_column_int64(s, 0);
                headerRight = textAt(s, 1) == name && textAt(s, 2) == u"Reliability" && textAt(s, 3) == u"Load" &&
                              textAt(s, 4) == u"T" && sqlite3_column_int(s, 5) == 3;
            });
            if (!headerRight) {
                std::fprintf(stderr, "lost or changed: %s (id %lld)\n", qPrintable(name), id);
                continue;
            }
            ++found;
            if (whole(pool, id, name)) {
                ++wholeCount;
            } else {
                std::fprintf(stderr, "properties lost: %s (id %lld)\n", qPrintable(name), id);
            }
        }
    }
    pool.each("SELECT ObjectID, Name FROM Objects", QVariant(), [&](sqlite3_stmt* s) {
        const QString name = textAt(s, 1);
        if (!promisedProperties(name)) return;
        ++marked;
        if (!whole(pool, sqlite3_column_int64(s, 0), name)) {
            ++halfWritten;
            std::fprintf(stderr, "half written: %s (id %lld)\n", qPrintable(name), sqlite3_column_int64(s, 0));
        }
    });
    pool.each("SELECT count(*) FROM Props WHERE ObjectID NOT IN (SELECT ObjectID FROM Objects)", QVariant(),
              [&](sqlite3_stmt* s) { orphans = sqlite3_column_int64(s, 0); });
    std::printf("acknowledged=%lld found=%lld whole=%lld half_written=%lld orphan_props=%lld marked_rows=%lld\n",
                acknowledged, found, wholeCount, halfWritten, orphans, marked);
    return found == acknowledged && wholeCount == acknowledged && halfWritten == 0 && orphans == 0 ? 0 : 1;
}
