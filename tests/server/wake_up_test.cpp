// Waking an instance's memory on a private drive root: the engine files, the registry and
// its standard records, the caller's modes, the pools opened at start.
#include "server/wake_up.h"

#include "engine/db_engine.h"
#include "engine/pool_format.h"
#include "server/instance_commands.h"
#include "server/mnio.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_name.h"
#include "store/write_mem_gadget.h"
#include "tests/server/fake_windows.h"
#include "tests/store/test_doubles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace mnemora::server {
namespace {

using store::Gadget;

// The instance's MEMORIZE, keeping a copy of each trace it saves, so a test can read the
// whole trace of a start.
class TraceKeepingMemorizer final : public store::Memorizer {
public:
    explicit TraceKeepingMemorizer(std::shared_ptr<store::Memorizer> inner) : inner_(std::move(inner)) {}
    // The copy is taken before the inner call, which receives the gadget by reference. Any other
    // type of gadget passes straight through.
    Result<Gadget> Memorize(Gadget& gadget, QString& target) override {
        if (gadget.Type == u"Trace Record") saved.append(gadget);
        return inner_->Memorize(gadget, target);
    }
    // The trace records saved through this memorizer, in save order. traces() reads them together
    // with the live log.
    QList<Gadget> saved;

private:
    std::shared_ptr<store::Memorizer> inner_;
};

class WakeUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        QProcessEnvironment env;
        env.insert(QStringLiteral("MNEMORA_ROOT"), root_.path());
        env.insert(QStringLiteral("HOME"), root_.path());
        host_ = std::make_shared<host::HostContext>(env);
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("drive_c/APP"))));
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("drive_c/DATA"))));
        ASSERT_TRUE(engine::createPoolFile(appFile(QStringLiteral("Empty.mem"))));
        ASSERT_TRUE(engine::createSystemDatabase(appFile(QStringLiteral("KDSSYS.KDS")), {engine::defaultAccount()}));
    }
    QString appFile(const QString& name) const { return root_.filePath(QStringLiteral("drive_c/APP/") + name); }
    // The start creates this folder, so the path may not exist before a wake.
    QString windowsFile(const QString& name) const { return root_.filePath(QStringLiteral("drive_c/WINDOWS/") + name); }

    // A fresh apartment and instance, as a new server process would have them.
    MnemGadget& newInstance() {
        // The instance is built from *apartment_, so the instance and the commands built on it are
        // released before that apartment is replaced.
        instance_.reset();
        commands_.reset();
        apartment_ = std::make_unique<ApartmentState>();
        // Clock, windows and host are shared by all instances in a test. A later start therefore
        // sees a clock the test moved, and message boxes pile up across starts.
        apartment_->clock = clock_;
        // The en-US locale fixes the long date form that the registry's Initialization Date is
        // compared against.
        apartment_->timeText = store::TimeText(QLocale(QLocale::English, QLocale::UnitedStates));
        apartment_->windows = windows_;
        apartment_->host = host_;
        apartment_->applicationFolder = QStringLiteral("C:\\APP\\");
        std::shared_ptr<engine::DBEngine> engine = engine::createSqliteEngine();
        // Absolute paths, such as those of the temporary root, pass through unchanged. Drive paths
        // like C:\WINDOWS\KDSREG.KDS go through the host's drive mapping.
        engine->setPathResolver([this](const QString& path) -> Result<QString> {
            if (path.startsWith(QLatin1Char('/'))) return path;
            return host_->resolve(path);
        });
        apartment_->engine = engine;
        instance_ = std::make_unique<MnemGadget>(*apartment_);
        commands_ = std::make_shared<InstanceCommands>(*instance_);
        // InstanceCommands serves as the recaller and the by-id recaller directly, while saves go
        // through the trace-keeping wrapper around it.
        memorizer_ = std::make_shared<TraceKeepingMemorizer>(commands_);
        instance_->setMemorizer(memorizer_);
        instance_->setRecaller(commands_);
        instance_->setByIdRecaller(commands_);
        return *instance_;
    }
    // An instance is created only on the first call, so repeated wakes in one test start the same
    // instance again. The caller record carries the name plus any properties set through the
    // recording context.
    Result<Gadget> wake(const QString& name, const std::vector<std::pair<QString, QString>>& properties = {}) {
        if (!instance_) newInstance();
        Gadget caller;
        caller.Name = name;
        for (const auto& [property, value] : properties) set(caller, property, value);
        // WakeUp takes the caller record and returns either the answering record or an error whose
        // description the tests compare.
        return WakeUp(*instance_, caller);
    }
    void set(Gadget& record, const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(record, name, value, context_);
    }
    QString get(const Gadget& record, const QString& name) { return store::GetMemoryProperty(record, name, context_); }
    InstanceState& state() { return instance_->state(); }
    // Reads one named property of the instance's status gadget.
    QString status(const QString& name) { return get(state().StatusGadget, name); }

    // The values of the trace entries whose label is `label`, saved ones included.
    QStringList traces(const QString& label) {
        QStringList values;
        QList<Gadget> logs = memorizer_->saved;
        logs.append(state().TraceLog);
        for (const Gadget& log : logs) {
            for (int i = 1; i <= log.TotalProperties; ++i) {
                const QString* name = log.Propity.at(i);
                if (name && name->endsWith(QStringLiteral(") ") + label)) values.append(*log.ValueAlpha.at(i));
            }
        }
        return values;
    }
    // The registry's "KDSRegistry" as stored.
    Gadget storedRegistryGadget() {
        // The registry record is read through the instance's current session. With no session, an
        // empty gadget is returned.
        std::optional<store::Session> s = instance_->session();
        Gadget found;
        if (s) (void)store::ReadGadgetByName(*s, QStringLiteral("KDSRegistry"), found);
        return found;
    }
    // The error entries, less those of reading back a record without properties (the
    // standard "BlankObject" and a fresh "KDSRegistry" have none), which the reader logs.
    QStringList errorTexts() {
        QStringList values;
        const Gadget& log = state().ErrorLog;
        for (int i = 1; i <= log.TotalProperties; ++i) {
            const QString* name = log.Propity.at(i);
            if (!name || name->endsWith(QStringLiteral("Trapped ReadGadgetByID Error"))) continue;
            values.append(*name + QStringLiteral(" = ") + *log.ValueAlpha.at(i));
        }
        return values;
    }
    QStringList catalogueNames() {
        QStringList names;
        // The walk includes slot 0 and runs up to DBGadgetsCNTR() inclusive.
        for (int i = 0; i <= apartment_->Tables.DBGadgetsCNTR(); ++i) names.append(apartment_->Tables.DBGadgets.at(i)->Name);
        return names;
    }
    // Name -> how many registry objects carry it.
    std::map<QString, int> registryObjects() {
        std::map<QString, int> count;
        // Opens the registry through the instance's workspace and tallies each row of its Objects
        // table by Name. If the file will not open or the table is empty, the map comes back
        // empty.
        auto db = state().Pools.Workspace->openDatabase(QStringLiteral("C:\\WINDOWS\\KDSREG.KDS"));
        if (!db) return count;
        auto rs = db.value()->openRecordset(QStringLiteral("Objects"));
        if (!rs || !rs.value()->moveFirst()) return count;
        for (auto& r = *rs.value(); !r.eof(); (void)r.moveNext()) ++count[r.value(QStringLiteral("Name")).value().toString()];
        return count;
    }
    // Stores a catalogue object for C:\DATA\<file> in the (awake) registry.
    void catalogue(const QString& name, const QString& file, const QString& autoOpen) {
        // The pool file is created first so it exists when a later start tries to open it. The
        // entry is then written straight into the registry through the current session.
        ASSERT_TRUE(engine::createPoolFile(root_.filePath(QStringLiteral("drive_c/DATA/") + file)));
        Gadget entry;
        entry.Name = name;
        entry.Type = QStringLiteral("DBGadget");
        entry.Container = QStringLiteral("AppGadget");
        set(entry, "DB Name", file);
        set(entry, "Path", "C:\\DATA\\");
        set(entry, "AutoOpen", autoOpen);
        std::optional<store::Session> s = instance_->session();
        ASSERT_TRUE(s);
        std::int32_t id = 0;
        ASSERT_EQ(store::WriteMemGadget(*s, id, entry), QStringLiteral("OK"));
    }
    QStringList openDatabases() {
        QStringList names;
        const auto& dbs = state().Pools.OpenDBs;
        for (int i = 0; i <= dbs.upperBound(); ++i) {
            // Null slots are skipped. Only the file part after the last backslash is kept,
            // upper-cased, so checks depend on neither path nor case.
            if (dbs.at(i) && *dbs.at(i)) names.append((*dbs.at(i))->name().section(QLatin1Char('\\'), -1).toUpper());
        }
        return names;
    }

    // The names of the saved traces in the trace file, oldest first.
    QStringList savedTraces() {
        QStringList names;
        // ObjectID order lists the oldest save first. The two placeholder strings make a missing
        // file or table show up in failure output, rather than look like zero saves.
        auto db = state().Pools.Workspace->openDatabase(QStringLiteral("C:\\APP\\Trace.QXB"));
        if (!db) return {QStringLiteral("<no trace file>")};
        auto rs = db.value()->openRecordset(
            QStringLiteral("SELECT Name FROM Objects WHERE Type = 'Trace Record' ORDER BY ObjectID"),
            engine::RecordsetType::Dynaset);
        if (!rs) return {QStringLiteral("<no objects>")};
        for (auto& r = *rs.value(); !r.eof(); (void)r.moveNext()) names.append(r.value(QStringLiteral("Name")).value().toString());
        return names;
    }

    QTemporaryDir root_;
    std::shared_ptr<host::HostContext> host_;
    // One clock per test: setNow moves the time for every later instance.
    std::shared_ptr<testing::FakeClock> clock_ = std::make_shared<testing::FakeClock>();
    std::shared_ptr<testing::FakeWindows> windows_ = std::make_shared<testing::FakeWindows>();
    std::unique_ptr<ApartmentState> apartment_;
    std::unique_ptr<MnemGadget> instance_;
    std::shared_ptr<InstanceCommands> commands_;
    std::shared_ptr<TraceKeepingMemorizer> memorizer_;
    // Gives SetMemoryProperty and GetMemoryProperty the context they need.
    testing::RecordingContext context_;
};

// A first start hides the registry in C:\WINDOWS, copies the system database there, writes the INI
// that names it and records those steps in the status gadget. A second start on a fresh instance,
// weeks later by the clock, must find everything in place. It writes no copy and no INI, and
// leaves the same registry objects and the original initialization date.
TEST_F(WakeUpTest, FirstStartPreparesTheFilesAndSecondStartKeepsThem) {
    Result<Gadget> result = wake(QStringLiteral("Writer"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Name, QStringLiteral("Writer"));
    EXPECT_TRUE(get(*result, "Status ").startsWith(QStringLiteral("Recognized @ ")));
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join('\n').toStdString();

    EXPECT_TRUE(host_->isHidden(QStringLiteral("C:\\WINDOWS\\KDSREG.KDS")));
    EXPECT_TRUE(QFile::exists(windowsFile(QStringLiteral("kdssys.kds"))));
    QFile ini(windowsFile(QStringLiteral("KDSREG.INI")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The INI text is compared byte for byte, CRLF line ends included.
    EXPECT_EQ(ini.readAll(), QByteArray("[Options]\r\nSystemDB=C:\\WINDOWS\\KDSSYS.KDS\r\n"));
    for (const char* name : {"System File Copied", "Fatal Error", ".INI File Created", "Start", "Start Timer"}) {
        EXPECT_NE(status(QString::fromLatin1(name)), QStringLiteral("NOT FOUND")) << name;
    }
    EXPECT_EQ(status("Operating System"), QStringLiteral("Unidentified"));
    EXPECT_EQ(status("Windows Directory"), QStringLiteral("C:\\WINDOWS\\"));
    EXPECT_EQ(status("32 Bit"), QStringLiteral("True"));
    EXPECT_TRUE(state().TraceOn);
    EXPECT_TRUE(state().StartUpDone);
    EXPECT_EQ(state().RecallScope, 99);
    EXPECT_EQ(apartment_->Tables.DBGadgetsPTR, 0);
    EXPECT_EQ(state().Pools.MyDB, *state().Pools.OpenDBs.at(0));
    EXPECT_EQ(apartment_->Records.BlankObject.Type, QString());

    // Each standard record, and the caller, must appear exactly once.
    const std::map<QString, int> first = registryObjects();
    for (const char* name : {"KDSRegistry", "BlankObject", "DBGadget Definition", "MNG_Self", "KDSREG.KDS-0",
                             "MNEMORAGADGET-KDSREG.KDS-0", "Writer"}) {
        EXPECT_EQ(first.count(QString::fromLatin1(name)) ? first.at(QString::fromLatin1(name)) : 0, 1) << name;
    }
    const QString initialised = get(storedRegistryGadget(), "Initialization Date");
    // The default FakeClock time falls on 13 December 2024, written in the long en-US form.
    EXPECT_EQ(initialised, QStringLiteral("Friday, December 13, 2024"));

    // Moving the clock means a rewritten initialization date would show up in the check below.
    clock_->setNow(QDateTime(QDate(2025, 2, 3), QTime(8, 0)));
    newInstance();
    ASSERT_TRUE(wake(QStringLiteral("Writer")));
    for (const char* name : {"System File Copied", "Fatal Error", ".INI File Created"}) {
        EXPECT_EQ(status(QString::fromLatin1(name)), QStringLiteral("NOT FOUND")) << name;
    }
    EXPECT_EQ(registryObjects(), first);
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join('\n').toStdString();
    EXPECT_EQ(get(storedRegistryGadget(), "Initialization Date"), initialised);
    // On the second start, the trace reports that the standard app record already exists.
    EXPECT_TRUE(traces(QStringLiteral("App Gadget")).contains(QStringLiteral("MNEMORAGADGET-KDSREG.KDS-0 exists")));
}

// A caller with no name gets its own record back, with its properties kept and an ERROR property
// added. No registry is made, yet the start counts as done. On the same instance, the names "trace
// off" and "Trace On" then switch tracing.
TEST_F(WakeUpTest, CallerNameDecidesTracingOrStopsTheStart) {
    Result<Gadget> unnamed = wake(QString(), {{QStringLiteral("Colour"), QStringLiteral("Blue")}});
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(get(*unnamed, "ERROR"), QStringLiteral("No Name Passed"));
    EXPECT_EQ(get(*unnamed, "Colour"), QStringLiteral("Blue"));
    EXPECT_FALSE(QFile::exists(windowsFile(QStringLiteral("KDSREG.KDS"))));
    EXPECT_TRUE(state().StartUpDone);

    ASSERT_TRUE(wake(QStringLiteral("trace off")));
    EXPECT_FALSE(state().TraceOn);
    EXPECT_TRUE(QFile::exists(windowsFile(QStringLiteral("KDSREG.KDS"))));
    ASSERT_TRUE(wake(QStringLiteral("Trace On")));
    EXPECT_TRUE(state().TraceOn);
}

// Login "TOP OPERATOR" with the wrong tool leaves development mode off and runs an ordinary start.
// With the expected tool string, development mode turns on and the pool connection is not traced a
// second time. InitQXB still traces " Complete" once per start, two in all.
TEST_F(WakeUpTest, DeveloperLoginNeedsTheRightToolAndSkipsAStartThatRan) {
    const QString login = QStringLiteral("Login Name");
    const QString tool = QStringLiteral("The Tool");
    ASSERT_TRUE(wake(QStringLiteral("Dev"), {{login, QStringLiteral("TOP OPERATOR")}, {tool, QStringLiteral("wrong")}}));
    EXPECT_FALSE(state().DevelopmentMode);
    EXPECT_TRUE(QFile::exists(windowsFile(QStringLiteral("KDSREG.KDS"))));
    EXPECT_EQ(traces(QStringLiteral("InitQXB")).count(QStringLiteral("Primary Memories Pool Connected")), 1);

    ASSERT_TRUE(wake(QStringLiteral("Dev"), {{login, QStringLiteral("TOP OPERATOR")},
                                             {tool, QStringLiteral("wbvjkec lbewealk lp bac cueri")}}));
    EXPECT_TRUE(state().DevelopmentMode);
    EXPECT_EQ(traces(QStringLiteral("InitQXB")).count(QStringLiteral("Primary Memories Pool Connected")), 1);
    EXPECT_EQ(traces(QStringLiteral("InitQXB")).count(QStringLiteral(" Complete")), 2);

    // Not the exact login: an ordinary start, which turns development mode off again.
    ASSERT_TRUE(wake(QStringLiteral("Dev"), {{login, QStringLiteral("top operator")},
                                             {tool, QStringLiteral("wbvjkec lbewealk lp bac cueri")}}));
    EXPECT_FALSE(state().DevelopmentMode);
}

// Three pools are catalogued with AutoOpen "True", "true" and "True", and the third file is then
// deleted. On the next start only ONE.MEM opens, because lower-case "true" does not count, though
// TWO.MEM-2 stays catalogued. GONE.MEM-3 is dropped from both the catalogue and the registry's
// objects. A third start must leave the registry objects exactly as they were.
TEST_F(WakeUpTest, OpensExactlyThePoolsMarkedTrue) {
    ASSERT_TRUE(wake(QStringLiteral("Writer")));
    catalogue(QStringLiteral("ONE.MEM-1"), QStringLiteral("ONE.MEM"), QStringLiteral("True"));
    catalogue(QStringLiteral("TWO.MEM-2"), QStringLiteral("TWO.MEM"), QStringLiteral("true"));
    catalogue(QStringLiteral("GONE.MEM-3"), QStringLiteral("GONE.MEM"), QStringLiteral("True"));
    ASSERT_TRUE(QFile::remove(root_.filePath(QStringLiteral("drive_c/DATA/GONE.MEM"))));

    newInstance();
    ASSERT_TRUE(wake(QStringLiteral("Writer")));
    // The trace file's pool may be open too: the trace is saved at the end of a start.
    EXPECT_EQ(openDatabases().front(), QStringLiteral("KDSREG.KDS"));
    EXPECT_TRUE(openDatabases().contains(QStringLiteral("ONE.MEM")));
    EXPECT_FALSE(openDatabases().contains(QStringLiteral("TWO.MEM")));
    EXPECT_TRUE(catalogueNames().contains(QStringLiteral("TWO.MEM-2")));
    EXPECT_FALSE(catalogueNames().contains(QStringLiteral("GONE.MEM-3")));
    EXPECT_EQ(registryObjects().count(QStringLiteral("GONE.MEM-3")), 0u);
    EXPECT_EQ(apartment_->Tables.DBGadgetsPTR, 0);
    EXPECT_EQ(state().Pools.MyDB, *state().Pools.OpenDBs.at(0));
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join('\n').toStdString();

    const std::map<QString, int> before = registryObjects();
    newInstance();
    ASSERT_TRUE(wake(QStringLiteral("Writer")));
    EXPECT_EQ(registryObjects(), before);
}

// Without the system database, the start fails with the fixed system-file text and sets the
// apartment's TerminationFlag. It shows that same text in exactly one message box.
TEST_F(WakeUpTest, MissingSystemDatabaseEndsTheApartmentWithItsText) {
    ASSERT_TRUE(QFile::remove(appFile(QStringLiteral("KDSSYS.KDS"))));
    Result<Gadget> result = wake(QStringLiteral("Writer"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, systemFileMissingText());
    EXPECT_TRUE(apartment_->TerminationFlag);
    ASSERT_EQ(windows_->boxes.size(), 1);
    EXPECT_EQ(windows_->boxes[0].text, systemFileMissingText());
}

// Without Empty.mem no registry can be made. The start still returns a record carrying the fatal
// error, shows one box, leaves no workspace and marks the start done.
TEST_F(WakeUpTest, RegistryThatCannotBeMadeStopsTheStart) {
    ASSERT_TRUE(QFile::remove(appFile(QStringLiteral("Empty.mem"))));
    Result<Gadget> result = wake(QStringLiteral("Writer"));
    ASSERT_TRUE(result);
    EXPECT_EQ(get(*result, "Fatal Error"), QStringLiteral("QX Brain Registry Not Found, Can't Continue"));
    EXPECT_EQ(status("Last Fatal Error"), QStringLiteral("System File Not Found Error"));
    ASSERT_EQ(windows_->boxes.size(), 1);
    EXPECT_EQ(windows_->boxes[0].title, QStringLiteral("KDS Internal Error: 666-G1"));
    EXPECT_FALSE(state().Pools.Workspace);
    EXPECT_TRUE(state().StartUpDone);
}

struct BadRegistryCase {
    const char* name;
    QByteArray content;    // the registry file's bytes
    const char* reason;    // a part of the error's text that says what is wrong
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const BadRegistryCase& c, std::ostream* out) { *out << c.name; }

class BadRegistryTest : public WakeUpTest, public ::testing::WithParamInterface<BadRegistryCase> {};

// A registry that holds no catalogue stops the start with an error naming it: going on would
// answer the caller with a blank record and write the standard records nowhere. The file is
// left as it was and no pool table is touched.
TEST_P(BadRegistryTest, StopsTheStartWithAnErrorNamingTheRegistry) {
    const BadRegistryCase& c = GetParam();
    ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("drive_c/WINDOWS"))));
    const QString path = windowsFile(QStringLiteral("KDSREG.KDS"));
    // The "foreign" marker selects a real database file without pool tables. Any other content is
    // written as raw bytes.
    if (c.content == "foreign") {
        // Another program's database: a sound SQLite file without the pool tables.
        ASSERT_TRUE(engine::createSystemDatabase(path, {engine::defaultAccount()}));
    } else {
        QFile bad(path);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(c.content);
    }
    // The bytes are read before the start so that the last check can prove the start left the file
    // unchanged.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    Result<Gadget> result = wake(QStringLiteral("Writer"));
    ASSERT_FALSE(result);
    const QString text = result.error().description;
    EXPECT_TRUE(text.contains(QStringLiteral("C:\\WINDOWS\\KDSREG.KDS"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << text.toStdString();
    // A stopped start is not marked done, leaves the catalogue empty and sets no MyDB.
    EXPECT_FALSE(state().StartUpDone);
    EXPECT_EQ(apartment_->Tables.DBGadgetsCNTR(), 0);
    EXPECT_FALSE(state().Pools.MyDB);
    ASSERT_EQ(windows_->boxes.size(), 1);
    EXPECT_EQ(windows_->boxes[0].text, text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// The zero-length file must yield the engine's missing-Objects-table text, the text file must
// yield only the path, and the foreign database the pool check's text.
INSTANTIATE_TEST_SUITE_P(
    Files, BadRegistryTest,
    ::testing::Values(BadRegistryCase{"ZeroLength", QByteArray(), "Cannot find the input table or query 'Objects'"},
                      BadRegistryCase{"Text", QByteArray("not a database, but someone's notes"), "KDSREG.KDS"},
                      BadRegistryCase{"ForeignDatabase", QByteArray("foreign"), "not a memories pool"}),
    [](const ::testing::TestParamInfo<BadRegistryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace mnemora::server

namespace mnemora::server {
namespace {

// Ignores every callback. It serves as the event sink that Mnio calls need.
class SilentEvents final : public Events {
public:
    void RecallStatus(std::int32_t, std::int32_t, bool&) override {}
    void Backtalk(const QString&) override {}
    void Backtalk2(Gadget&) override {}
};

// Five saves land in the same second of a frozen clock, with traceKeep set to 3. The file must
// hold three saves with distinct names starting "Saved: ", and each save must empty the live log
// despite an over-long entry. No transaction may be left open afterwards.
TEST_F(WakeUpTest, TraceFileKeepsTheNewestSavesEachUnderItsOwnName) {
    newInstance();
    apartment_->traceKeep = 3;
    ASSERT_TRUE(wake(QStringLiteral("Writer")));
    // The clock stands still: every save falls within the same second. Each trace holds an
    // entry longer than a pool's column (a client's long text), saved cut short.
    for (int save = 0; save < 5; ++save) {
        instance_->traceEntry(QStringLiteral("Long"), QStringLiteral("x").repeated(1000) + QChar(0x1F600));
        for (int i = 0; i < 64; ++i) instance_->traceEntry(QStringLiteral("Step"), QString::number(i));
        instance_->CheckTrace();
        ASSERT_EQ(state().TraceLog.TotalProperties, 0);
    }
    // Three saves remain out of five, so the two oldest were removed.
    const QStringList saved = savedTraces();
    ASSERT_EQ(saved.size(), 3) << saved.join(" | ").toStdString();
    EXPECT_EQ(QSet<QString>(saved.begin(), saved.end()).size(), 3) << "a save of the same second replaced another";
    for (const QString& name : saved) EXPECT_TRUE(name.startsWith(QStringLiteral("Saved: "))) << name.toStdString();
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join('\n').toStdString();
    EXPECT_EQ(state().Pools.Workspace->transactionDepth(), 0);
}

// The oldest saves go every tenth of the kept number of saves: the file never holds fewer
// than that number, nor more than a tenth beyond it.
TEST_F(WakeUpTest, TraceFileRemovesItsOldestSavesInSteps) {
    newInstance();
    // With traceKeep at 20, a tenth is 2, so the file may hold at most 22 saves at any point. From
    // the twentieth save on, it must never hold fewer than 20.
    apartment_->traceKeep = 20;
    ASSERT_TRUE(wake(QStringLiteral("Writer")));
    for (int save = 1; save <= 45; ++save) {
        for (int i = 0; i < 64; ++i) instance_->traceEntry(QStringLiteral("Step"), QString::number(i));
        instance_->CheckTrace();
        // The count is read after every save, so any moment that leaves too many or too few saves
        // fails at once.
        const qsizetype kept = savedTraces().size();
        ASSERT_LE(kept, 22) << "after save " << save;
        if (save >= 20) {
            ASSERT_GE(kept, 20) << "after save " << save;
        }
    }
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join('\n').toStdString();
}

// Each case spoils the trace file, then checks that the failed save still empties the live log. It
// then mends the file and checks that the next save succeeds and the file again holds saves named
// "Saved: ".
TEST_F(WakeUpTest, TraceFileThatCannotBeWrittenCostsOneSaveAndTheNextRecovers) {
    newInstance();
    ASSERT_TRUE(wake(QStringLiteral("Writer")));
    auto save = [this] {
        for (int i = 0; i < 64; ++i) instance_->traceEntry(QStringLiteral("Step"), QString::number(i));
        instance_->CheckTrace();
        return state().TraceLog.TotalProperties;
    };
    ASSERT_EQ(save(), 0);
    // The file name as MEMORIZE created it (upper-cased).
    const QStringList made = QDir(appFile(QString())).entryList({QStringLiteral("trace.qxb")}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    const QString file = appFile(made.first());
    const struct {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
    } cases[] = {
        {"deleted while the server runs",
         [&] {
             // The SQLite -wal and -shm side files go too, so no leftover journal outlives the
             // deleted file.
             for (const char* end : {"", "-wal", "-shm"}) QFile::remove(file + QLatin1String(end));
         },
         [] {}},
        {"made read-only", [&] { QFile::setPermissions(file, QFile::ReadOwner); },
         [&] { QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // A failed save must not leave entries behind to pile up in the live log.
        EXPECT_EQ(save(), 0) << "a failed save still clears the trace";
        c.mend();
        EXPECT_EQ(save(), 0);
        EXPECT_TRUE(QFile::exists(file));
        const QStringList saved = savedTraces();
        EXPECT_TRUE(!saved.isEmpty() && saved.first().startsWith(QStringLiteral("Saved: ")))
            << saved.join(" | ").toStdString();

    }
}

// A hundred RECALL commands run through Mnio. The live trace must stay under 64 entries, and at
// least one save must reach the file.
TEST_F(WakeUpTest, EveryCommandThatTracesLeavesAtMostOneCommandBeyondAFullTrace) {
    newInstance();
    ASSERT_TRUE(wake(QStringLiteral("Writer")));
    SilentEvents events;
    Platform platform{*host_, events, [] {}};
    const CommandTable commands = standardCommands();
    int largest = 0;
    for (int call = 0; call < 100; ++call) {
        QString word = QStringLiteral("RECALL"), request = QStringLiteral("Nothing Here"), source;
        Gadget g1, g2, g3;
        ASSERT_TRUE(Mnio(commands, *instance_, platform, word, request, source, g1, g2, g3));
        largest = std::max(largest, state().TraceLog.TotalProperties);
    }
    EXPECT_LT(largest, 64);
    EXPECT_FALSE(savedTraces().isEmpty());
    // Reading the trace adds nothing to it, so it never saves it away.
    const int before = state().TraceLog.TotalProperties;
    // DEBUGQXB with the TRACE sub-command returns the live trace as its result record.
    QString word = QStringLiteral("DEBUGQXB"), sub = QStringLiteral("TRACE"), none;
    Gadget g1, g2, g3;
    Result<MnioOutcome> read = Mnio(commands, *instance_, platform, word, sub, none, g1, g2, g3);
    ASSERT_TRUE(read);
    // The reply carries exactly the entries that were there before the command.
    EXPECT_EQ(read->result.TotalProperties, before);
}

}  // namespace
}  // namespace mnemora::server
