// The server with stand-in routines for the command words whose real routines arrive with
// later layers, so that the end-to-end tests can drive the dispatch, the identifier parse,
// the events after RECALL and recordset results over the bus. Each stand-in reports what it
// was given; "STUBCOUNT" tells how many stand-ins ran in this process.
#include "automation/run_server.h"
#include "engine/pool_format.h"
#include "store/property_ops.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <atomic>
#include <map>
#include <mutex>

using mnemora::Error;
using mnemora::Result;
using mnemora::server::CommandCall;
using mnemora::store::Gadget;

namespace {

// Apartments run on threads of their own, so what the stand-ins share is atomic or locked.
std::atomic<int> stubRuns = 0;
std::atomic<int> poolFiles = 0;
// Databases behind the recordsets handed out, kept open for the life of the process.
std::mutex openDatabasesMutex;
std::vector<std::shared_ptr<mnemora::engine::Database>> openDatabases;

Gadget named(const QString& name) {
    Gadget g;
    g.Name = name;
    return g;
}

// A pool with three objects, queried with the client's SELECT text.
Result<std::shared_ptr<mnemora::engine::Recordset>> selectRows(CommandCall& call, const QString& sql) {
    const QString folder = QProcessEnvironment::systemEnvironment().value(QStringLiteral("MNEMORA_ROOT"));
    QDir().mkpath(folder);
    const QString hostPath = folder + QStringLiteral("/stub-%1.mem").arg(++poolFiles);
    QFile::remove(hostPath);
    if (mnemora::Status created = mnemora::engine::createPoolFile(hostPath); !created) return created.error();
    QString windowsPath = QStringLiteral("Z:") + hostPath;
    windowsPath.replace(u'/', u'\\');
    auto db = call.instance.apartment().engine->openDatabase(windowsPath);
    if (!db) return db.error();
    auto objects = (*db)->openRecordset(QStringLiteral("Objects"));
    if (!objects) return objects.error();
    for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}) {
        (void)(*objects)->addNew();
        (void)(*objects)->setValue(QStringLiteral("Name"), name);
        (void)(*objects)->setValue(QStringLiteral("Level"), 1);
        if (mnemora::Status updated = (*objects)->update(); !updated) return updated.error();
    }
    {
        std::lock_guard lock(openDatabasesMutex);
        openDatabases.push_back(*db);
    }
    return (*db)->openClientSelect(sql);
}

Result<Gadget> stubRecall(CommandCall& call) {
    ++stubRuns;
    const QString request = call.MNP1;
    Gadget result = named(QStringLiteral("Stub RECALL"));
    bool cancel = false;
    call.platform.events.RecallStatus(1, 2, cancel);
    (void)mnemora::store::SetMemoryProperty(result, QStringLiteral("Cancel"), cancel ? QStringLiteral("True") : QStringLiteral("False"),
                                            call.instance);
    if (request.startsWith(QStringLiteral("SELECT "), Qt::CaseInsensitive)) {
        auto rows = selectRows(call, request);
        if (!rows) return rows.error();
        result.RS = *rows;
    }
    call.MNP1 = QStringLiteral("recalled:") + request;
    call.MNP2 += u'!';
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    mnemora::server::CommandTable commands = mnemora::server::standardCommands();
    commands.wire(QStringLiteral("RECALL"), stubRecall);
    for (const QString& word : {QStringLiteral("RECALLBYID"), QStringLiteral("FORGETBYID")}) {
        commands.wire(word, [word](CommandCall& call) -> Result<Gadget> {
            ++stubRuns;
            Gadget g = named(word);
            g.ObjectID = call.objectId;
            return g;
        });
    }
    commands.wire(QStringLiteral("MEMORIZE"), [](CommandCall& call) -> Result<Gadget> {
        ++stubRuns;
        // Reads the client's record through the checked property access, malformed or not.
        Gadget g = call.G1;
        g.Status = mnemora::store::GetMemoryProperty(call.G1, QStringLiteral("Color"), call.instance);
        g.Name = QStringLiteral("Stub MEMORIZE");
        return g;
    });
    for (const QString& word : {QStringLiteral("FORGET"), QStringLiteral("WAKEUP"), QStringLiteral("CONVERTLEGACY")}) {
        commands.wire(word, [word](CommandCall&) -> Result<Gadget> {
            ++stubRuns;
            return named(word);
        });
    }
    commands.wire(QStringLiteral("STUBFAIL"), [](CommandCall&) -> Result<Gadget> {
        return Error{5, QStringLiteral("Invalid procedure call or argument")};
    });
    commands.wire(QStringLiteral("STUBCOUNT"), [](CommandCall&) -> Result<Gadget> {
        Gadget g;
        g.ObjectID = stubRuns;
        return g;
    });
    return mnemora::automation::runServer(argc, argv, std::move(commands));
}
