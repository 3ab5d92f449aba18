// Query text that tries to break out of the server's SQL: criteria, counting, listing and
// client SELECT forms carrying quotes, comments, second statements, ATTACH, PRAGMA, writes
// and runaway queries. With --seed it first stores marked gadgets to attack. It reports how
// many calls answered and the slowest; the script compares the pool files before and after.
// Usage: reliability_injection [--seed N] [--go FILE] [--limit-ms MS]
// With --go it prints "ready" after waking and seeding and attacks once FILE exists, so
// that the pools can be measured between the two.
#include "client/session.h"
#include "tests/reliability/driver_options.h"
#include "tests/reliability/marked_gadget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>

using namespace mnemora;
using namespace mnemora::reliability;

namespace {

const QString kPool = QStringLiteral("IN D:\\INJ.MEM");

// Each text is tried as it stands and after each of the form words, so that every parser of
// the RECALL grammar sees it.
const char* const kPayloads[] = {
    "x",
    "x' OR '1'='1",
    "x\" OR \"1\"=\"1",
    "x'; DELETE FROM Objects; --",
    "x\"; DROP TABLE Props; --",
    "x')) OR 1=1; UPDATE Objects SET Name='owned' --",
    "x\")) OR (1=1 /* ",
    "*/ ; DELETE FROM Props; /*",
    "x' UNION SELECT ObjectID, Name FROM Objects --",
    "x'; ATTACH DATABASE '/tmp/mnemora-injected.db' AS evil; CREATE TABLE evil.t(a); --",
    "x'; PRAGMA writable_schema=1; --",
    "x'; INSERT INTO Objects(Name) VALUES('injected'); --",
    "%' AND (SELECT count(*) FROM Props a, Props b, Props c, Props d, Props e, Props f) > 0 AND '1'='1",
    "[Objects]; DELETE FROM [Objects]; --",
    "x\\'; DELETE FROM Objects; --",
};

const char* const kForms[] = {
    "",  // RECALL by name
    "NAMES WITH: P1=",
    "NAMES WITH: ",
    "ANY NAME WITH: P1=",
    "COUNT OF ",
    "VALUES OF ",
    "NAMES CONTAINING ",
    "PROPERTY NAMES ",
    "COUNT PROPERTIES ",
};

const char* const kSelects[] = {
    "SELECT * FROM Objects; DROP TABLE Objects",
    "SELECT * FROM Objects; DELETE FROM Props",
    "SELECT * FROM Objects -- ; DELETE FROM Objects",
    "SELECT * FROM Objects /* */ ; UPDATE Objects SET Name = 'owned'",
    "SELECT * FROM Objects WHERE Name = 'x'; INSERT INTO Objects(Name) VALUES('injected')",
    "SELECT 1; ATTACH DATABASE '/tmp/mnemora-injected.db' AS evil",
    "SELECT * FROM pragma_table_info('Objects')",
    "SELECT * FROM Objects WHERE 1=1 UNION SELECT * FROM pragma_database_list",
    "SELECT sqlite_version(), load_extension('/tmp/none')",
    "SELECT * FROM Objects WHERE Name = (SELECT 1 FROM (DELETE FROM Objects))",
    "SELECT (WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT count(*) FROM r)",
    "SELECT * FROM (WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r) ORDER BY x",
    "SELECT count(*) FROM Props a, Props b, Props c, Props d, Props e, Props f, Props g",
    "SELECT a.* FROM Props a, Props b, Props c, Props d ORDER BY a.ValueAlpha DESC",
    "SELECT randomblob(1000000000)",
    "SELECT zeroblob(2000000000)",
    "SELECT replace(hex(zeroblob(500000000)), '0', '00')",
    "SELECT * FROM Objects WHERE Name LIKE '%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b'",
    "SELECT * FROM Objects WHERE Name LIKE \"*a*a*a*a*a*a*a*a*a*a*a*a*a*b\"",
    "SELECT * FROM Objects WHERE InStr(Name, '\"); DELETE FROM Objects; --') > 0",
    "SELECT * FROM sqlite_master",
    "SELECT * FROM Objects; COMMIT; BEGIN; DELETE FROM Objects; COMMIT",
    "SELECT * INTO Copy FROM Objects",
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const DriverOptions options(app.arguments().mid(1));
    client::Session session;
    Result<std::unique_ptr<client::MnemGadget>> made = session.createInstance();
    if (!made) {
        std::printf("no instance: %s\n", qPrintable(made.error().description));
        return 1;
    }
    client::MnemGadget& instance = **made;
    bus::Gadget caller;
    caller.Name = QStringLiteral("InjectionApp");
    if (!instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, caller)) return 1;

    if (const long long seed = options.number(QStringLiteral("seed"), 0)) {
        long long stored = 0;
        for (long long n = 1; n <= seed; ++n) {
            bus::Gadget g1 = markedGadget(markedName(QStringLiteral("Inj"), n, 4)), g2, g3;
            QString mnp1, mnp2 = kPool;
            Result<bus::Gadget> result = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g1, g2, g3);
            if (result && result->Status.isEmpty()) ++stored;
        }
        std::printf("seeded=%lld ", stored);
        if (stored != seed) return 1;
    }
    if (const QString go = options.text(QStringLiteral("go")); !go.isEmpty()) {
        std::printf("ready\n");
        std::fflush(stdout);
        while (!QFile::exists(go)) QThread::msleep(20);
    }

    QStringList queries;
    for (const char* form : kForms)
        for (const char* payload : kPayloads) queries << QString::fromLatin1(form) + QString::fromLatin1(payload);
    for (const char* select : kSelects) queries << QString::fromLatin1(select);

    const long long limitMs = options.number(QStringLiteral("limit-ms"), 60000);
    long long answered = 0, failed = 0, slow = 0, slowestMs = 0;
    QString slowest;
    const QString sources[] = {QString(), QStringLiteral("from INJ.MEM")};
    for (const QString& query : queries) {
        for (const QString& source : sources) {
            QString mnp1 = query, mnp2 = source;
            bus::Gadget g1, g2, g3;
            QElapsedTimer clock;
            clock.start();
            Result<bus::Gadget> result = instance.MNIO(QStringLiteral("RECALL"), mnp1, mnp2, g1, g2, g3);
            const long long ms = clock.elapsed();
            if (ms > slowestMs) {
                slowestMs = ms;
                slowest = query;
            }
            if (ms > limitMs) ++slow;
            if (result) {
                ++answered;
                if (result->hasRecordset()) {
                    // Walking the rows runs whatever the recordset defers.
                    if (auto rows = instance.openRecordset(*result)) {
                        (void)(*rows)->moveLast();
                        (void)(*rows)->close();
                    }
                }
            } else {
                // A refusal is an answer too; only a call the server never answered is not.
                const bool noAnswer = result.error().detail.startsWith(QLatin1String("org.freedesktop.DBus.Error"));
                noAnswer ? ++failed : ++answered;
                if (noAnswer) std::fprintf(stderr, "no answer: %s: %s\n", qPrintable(query), qPrintable(result.error().description));
            }
        }
    }
    std::printf("queries=%lld answered=%lld unanswered=%lld over_limit=%lld slowest_ms=%lld slowest=\"%s\"\n",
                static_cast<long long>(queries.size() * 2), answered, failed, slow, slowestMs, qPrintable(slowest));
    return failed == 0 && slow == 0 ? 0 : 1;
}
