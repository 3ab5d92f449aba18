/*
 * Starts an instance. WakeUp times and traces the run, and InitQXB builds a fresh Starter and runs
 * it against the caller's G1 record. The Starter first decides from G1 whether to start at all. It
 * then sets the shared constants and the status record, makes sure the registry, system database
 * and INI file exist in the Windows directory, and configures the engine. Next it opens the
 * registry's three tables, finds or writes the standard records, hands G1 to AppAttach and opens
 * the catalogue's AutoOpen pools. Most failed steps go through one Trap that traces and logs them
 * while the start goes on. A missing system database or an unusable registry returns an error
 * instead.
 */
#include "server/wake_up.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "commands/command_texts.h"
#include "commands/memorize.h"
#include "commands/recall.h"
#include "commands/recall_by_id.h"
#include "engine/errors.h"
#include "engine/pool_format.h"
#include "host/errors.h"
#include "pools/app_attach.h"
#include "pools/db_switch.h"
#include "pools/detect_os.h"
#include "pools/load_catalogue.h"
#include "pools/open_jet_database.h"
#include "pools/pool_file_check.h"
#include "pools/table_slots.h"
#include "server/instance_commands.h"
#include "server/shared_utilities.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_name.h"
#include "store/write_mem_gadget.h"

#include <QSaveFile>

namespace mnemora::server {

namespace {

// Label for the trace and error-log entries of every step that trap_ caught.
const QString kTrappedLabel = QStringLiteral("InitQXB Trapped Error");
// The workgroup account the server signs in with, as the system database holds it.
const QString kUser = engine::defaultAccount().name;
const QString kPassword = engine::defaultAccount().password;
// A G1 with this login name skips the caller-name check; it starts only while StartUpDone is
// false, and it turns on development mode only if its tool property equals kDeveloperTool.
const QString kDeveloper = QStringLiteral("TOP OPERATOR");
const QString kDeveloperTool = QStringLiteral("wbvjkec lbewealk lp bac cueri");

// The instance as the start-up's routines see it, except that saving a full trace waits:
// until the catalogue is loaded a save could not find the trace file's pool and would
// catalogue it once more on every start.
class DeferredTraceSave final : public store::RoutineContext {
public:
    // Each override shown passes the call straight to inner_; checkTrace is the only exception.
    explicit DeferredTraceSave(store::RoutineContext& inner) : inner_(inner) {}
    void traceEntry(const QString& label, const QString& text) override { inner_.traceEntry(label, text); }
    void errorEntry(const QString& label, const QString& text) override { inner_.errorEntry(label, text); }
    void showMessage(const QString& message, const QString& title, bool clear) override {
        inner_.showMessage(message, title, clear);
    }
    ui::Answer messageBox(const ui::MessageBoxRequest& request) override { return inner_.messageBox(request); }
    bool terminating() const override { return inner_.terminating(); }
    const host::Clock& clock() const override { return inner_.clock(); }
    // While deferred is true, a trace save is dropped rather than queued; loadCatalogue clears the
    // flag right after DBGadgetsLoad, and from then on every call reaches the instance.
    void checkTrace() override {
        if (!deferred) inner_.checkTrace();
    }
    bool deferred = true;

private:
    store::RoutineContext& inner_;
};

class Starter {
public:
    // Holds references to the instance's state, its apartment and the caller's G1, so all of them
    // are changed in place. commands_ and deferred_ wrap the same instance, and trap_ hands the
    // error of each failed step to trapped.
    Starter(MnemGadget& instance, store::Gadget& G1)
        : g_(instance), st_(instance.state()), ap_(instance.apartment()), G1_(G1),
          commands_(instance), deferred_(instance), trap_([this](const Error& error) { trapped(error.description); }) {}

    // A step that failed: traced and logged, and the start goes on.
    void trapped(const QString& description) {
        const QString text = QStringLiteral("Error: ") + description;
        g_.traceEntry(kTrappedLabel, text);
        g_.errorEntry(kTrappedLabel, text);
    }

    // Every path that is not an error returns the status record, whether or not startUp ran. Only
    // a failing startUp returns its error, and in that case StartUpDone keeps its old value.
    Result<store::Gadget> run() {
        // Taken before any other work, so the status record's Start Timer shows when the call
        // began, counted in seconds since midnight.
        const float t1 = host::secondsSinceMidnight(g_.clock().now());
        st_.DevelopmentMode = false;
        st_.RecallScope = 0;
        g_.traceEntry(QStringLiteral("Mnemora Woke up"), QStringLiteral("By ") + G1_.Name);
        // The error and trace logs get fresh time-stamped names only while ErrorCount is 0; once
        // errors have been counted, the names stay as they were.
        if (st_.ErrorCount == 0) {
            st_.ErrorLog.Name = QStringLiteral("Error Object ") + now();
            st_.TraceLog.Name = QStringLiteral("Trace ") + now();
        }
        bool proceed = true;
        if (get(G1_, QStringLiteral("Login Name")) == kDeveloper) {
            if (get(G1_, QStringLiteral("The Tool")) == kDeveloperTool) st_.DevelopmentMode = true;
            proceed = !st_.StartUpDone;
        } else {
            proceed = callerName();
        }
        // When the start is skipped, the trace still reads complete and StartUpDone still becomes
        // true.
        if (proceed) {
            Result<bool> done = startUp(t1);
            if (!done) return done.error();
        }
        g_.traceEntry(QStringLiteral("InitQXB"), QStringLiteral(" Complete"));
        st_.StartUpDone = true;
        return st_.StatusGadget;
    }

private:
    // The current clock time, formatted by the apartment's general-date formatter.
    QString now() const { return ap_.timeText.generalDate(g_.clock().now()); }
    QString get(const store::Gadget& record, const QString& name) {
        return store::GetMemoryProperty(record, name, g_);
    }
    // The outcome of SetMemoryProperty is discarded, so a property that cannot be set leaves the
    // record unchanged without stopping the start.
    void set(store::Gadget& record, const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(record, name, value, g_);
    }
    void status(const QString& name, const QString& value) { set(st_.StatusGadget, name, value); }

    // False when the sequence stops here.
    bool callerName() {
        // The comparison uses the upper-cased copy, so "trace off" in any case switches tracing.
        // These names are not empty, so the start still runs for them.
        const QString name = G1_.Name.toUpper();
        if (name == u"TRACE ON") st_.TraceOn = true;
        if (name == u"TRACE OFF") st_.TraceOn = false;
        if (!G1_.Name.isEmpty()) return true;
        // With an empty name, WakeResult becomes a copy of G1 marked with an ERROR property, and
        // run skips the start.
        st_.WakeResult = G1_;
        set(st_.WakeResult, QStringLiteral("ERROR"), QStringLiteral("No Name Passed"));
        return false;
    }

    // The start proper: true when it ran through, false when it stopped early, an error
    // when the apartment must end.
    Result<bool> startUp(float t1) {
        // InitGlobals must run before standardRecords, because that routine copies BlankObject and
        // reads it from the registry over these values.
        InitGlobals(ap_);
        st_.StatusGadget.Name = QStringLiteral("QXB Status");
        st_.StatusGadget.Type = QStringLiteral("System");
        status(QStringLiteral("Start"), now());
        status(QStringLiteral("Start Timer"), store::TimeText::single(t1));

        std::optional<store::Session> session = g_.session();
        // Without a session, the Trap records an object-not-set error and the start stops early,
        // so run still returns the status record.
        if (!session) {
            (void)trap_([] { return Status(engine::errors::objectNotSet()); });
            return false;
        }
        // Rebuilds the session with deferred_ as its routine context and commands_ in its last
        // three members. session_ lives as long as the Starter, so s_ stays valid, and pinning
        // commands_ to it makes the commands use the same session.
        session_.emplace(store::Session{deferred_, session->tables, session->records, session->pools,
                                        session->engine, session->host, session->windows, session->registryFile,
                                        session->registryPathFile, session->applicationFolder, session->writeCalls,
                                        &commands_, &commands_, &commands_});
        s_ = &*session_;
        commands_.pin(s_);
        host::HostContext& host = s_->host;

        store::Gadget osRecord;
        status(QStringLiteral("Operating System"), pools::DetectOS(host, osRecord, g_));
        // The Windows directory is where the registry, the system database and the INI file are
        // kept; it is also stored in the apartment's constants.
        winDir_ = host::WindowsDirectory(host);
        ap_.Constants.WindowsDir = winDir_;
        status(QStringLiteral("Windows Directory"), winDir_);
        st_.RegistryFile = QStringLiteral("KDSREG.KDS");
        st_.RegistryPathFile = winDir_ + st_.RegistryFile;
        QString appFolderText = ap_.applicationFolder;
        const QString appFolder = host::AddBackslash(appFolderText);

        // An already-exists failure from the copy counts as success. Any other failure is trapped
        // and the start continues, and the status record notes the copy time in either case.
        if (!host::FileExists(host, st_.RegistryPathFile)) {
            // Never over a registry that another server on the same files has just made.
            (void)trap_([&] {
                const Status copied = host.copyFileToNew(appFolder + QStringLiteral("Empty.mem"), st_.RegistryPathFile);
                return copied.number() == host::errors::kFileAlreadyExists ? Status::ok() : copied;
            });
            status(QStringLiteral("System File Copied"), now());
        }
        if (!host::FileExists(host, winDir_ + QStringLiteral("KDSSYS.KDS"))) {
            // With KDSSYS.KDS in neither the Windows directory nor the application folder, the
            // start ends the apartment. If only the application folder has it, a fatal error is
            // noted in the status record, the file is copied, and the start goes on.
            if (!host::FileExists(host, appFolder + QStringLiteral("KDSSYS.KDS"))) return endApartment();
            status(QStringLiteral("Fatal Error"), QStringLiteral("System File Not Found ") + now());
            g_.traceEntry(QStringLiteral("Fatal Error"), QStringLiteral("Mnemora Didn't find System Memories Pool"));
            (void)trap_([&] {
                const Status copied =
                    host.copyFileToNew(appFolder + QStringLiteral("KDSSYS.KDS"), winDir_ + QStringLiteral("kdssys.kds"));
                return copied.number() == host::errors::kFileAlreadyExists ? Status::ok() : copied;
            });
        }
        // The INI file is written only when it is absent, so an existing one keeps its settings.
        if (!host::FileExists(host, winDir_ + QStringLiteral("KDSREG.INI"))) writeIniFile();
        Result<QStringList> plain = host.dir(st_.RegistryPathFile);
        // A non-empty plain listing leads to the registry being hidden. The second listing, made
        // with the flag set, decides whether the registry counts as present; an empty or failed
        // listing stops the start.
        if (plain && !plain->isEmpty()) (void)trap_([&] { return host.setHidden(st_.RegistryPathFile, true); });
        Result<QStringList> any = host.dir(st_.RegistryPathFile, true);
        if (!any || any->isEmpty()) {
            registryMissing();
            return false;
        }
        // The engine must be configured first, because the workspace that openRegistry needs is
        // created there.
        configureEngine();
        if (Status usable = openRegistry(); !usable) return registryUnusable(usable.error());
        if (!standardRecords()) return false;
        // WakeResult becomes what AppAttach returns for G1, after the registry and standard
        // records are in place but before the other pools open.
        st_.WakeResult = pools::AppAttach(*s_, G1_);
        loadCatalogue();
        selfAndUser();
        return true;
    }

    // Shows the box and sets TerminationFlag, then returns a file-not-found error that carries the
    // same text as the box.
    Error endApartment() {
        const QString text = systemFileMissingText();
        // A headless box answers at once, so the text reaches the log even without a screen.
        (void)g_.messageBox(ui::MessageBoxRequest{text, store::executableNameUpper(), ui::Buttons::Ok,
                                                  ui::Icon::Critical, 0});
        ap_.TerminationFlag = true;
        return Error{engine::errors::kFileNotFound, text};
    }

    // The status record is stamped before the write, so it records the attempt even when the write
    // fails. QSaveFile replaces the target only on commit, so a failed write leaves no partial
    // INI.
    void writeIniFile() {
        const QString file = winDir_ + QStringLiteral("KDSREG.INI");
        status(QStringLiteral(".INI File Created"), now());
        (void)trap_([&]() -> Status {
            Result<QString> path = s_->host.resolve(file);
            if (!path) return path.error();
            QSaveFile out(path.value());
            const QString text = QStringLiteral("[Options]\r\nSystemDB=") + winDir_ + QStringLiteral("KDSSYS.KDS\r\n");
            if (!out.open(QIODevice::WriteOnly) || out.write(text.toLocal8Bit()) < 0 || !out.commit()) {
                return classic::error(classic::Fault::PathFileAccess, {}, out.errorString());
            }
            return Status::ok();
        });
        g_.traceEntry(QStringLiteral("Wakeup Created"), file.toUpper());
    }

    // Records the missing registry in a box, the trace, the status record and WakeResult; startUp
    // then returns false, so the start reports no error.
    void registryMissing() {
        (void)g_.messageBox(ui::MessageBoxRequest{QStringLiteral("Can't Continue"),
                                                  QStringLiteral("KDS Internal Error: 666-G1"), ui::Buttons::Ok,
                                                  ui::Icon::Exclamation, 0});
        g_.traceEntry(QStringLiteral("Fatal Error"), QStringLiteral("By ") + G1_.Name);
        status(QStringLiteral("System File Not Found Error"), now());
        status(QStringLiteral("Last Fatal Error"), QStringLiteral("System File Not Found Error"));
        set(st_.WakeResult, QStringLiteral("Fatal Error"), QStringLiteral("QX Brain Registry Not Found, Can't Continue"));
    }

    // The system database, INI path and default account must be set before the workspace exists. A
    // failed workspace is trapped and leaves Workspace empty, which openRegistry then reports as
    // object-not-set.
    void configureEngine() {
        engine::DBEngine& engine = s_->engine;
        engine.setSystemDB(winDir_ + QStringLiteral("KDSSYS.KDS"));
        status(QStringLiteral("32 Bit"), QStringLiteral("True"));
        engine.setIniPath(winDir_ + QStringLiteral("KDSREG.INI"));
        engine.setDefaultUser(kUser);
        engine.setDefaultPassword(kPassword);
        (void)trap_([&]() -> Status {
            auto workspace = engine.createWorkspace(QStringLiteral("KDSREG"), kUser, kPassword);
            if (!workspace) return workspace.error();
            st_.Pools.Workspace = workspace.value();
            return Status::ok();
        });
    }

    // Opens the registry and its three tables, or fails naming the registry and why: a
    // registry that is empty, truncated or another program's database holds no catalogue,
    // and going on would write the standard records and every client's settings nowhere.
    // Nothing of the instance's pool tables changes when it fails.
    Status openRegistry() {
        store::OpenPools& pools = st_.Pools;
        if (!pools.Workspace) return engine::errors::objectNotSet();
        // The file is checked before the engine opens it, so a missing or irregular path fails
        // without touching any pool table.
        if (Status regular = pools::CheckRegularFile(s_->host, st_.RegistryPathFile); !regular) return regular;
        auto db = pools.Workspace->openDatabase(st_.RegistryPathFile);
        if (!db) {
            return Error{db.error().number, pools::poolFailureText(st_.RegistryPathFile, db.error().description),
                         db.error().detail};
        }
        std::shared_ptr<engine::Database> registry = db.value();
        pools::PoolTableSet opened;
        if (Status checked = pools::CheckPoolTables(*registry, &opened); !checked) {
            (void)registry->close();
            return Error{checked.number(), pools::poolFailureText(st_.RegistryPathFile, checked.description()),
                         checked.error().detail};
        }

        // The counters, arrays, slot map and failure list are reset only after both checks pass;
        // the registry then takes database slot 0.
        pools.OpenDBPTR = pools.OpenDBCNTR = 0;
        pools.OpenRSPTR = pools.OpenRSCNTR = 0;
        (void)pools.OpenDBs.redim(0);
        (void)pools.OpenRS.redim(0);
        pools.TableSlots.clear();
        pools.OpenFailures.clear();
        (void)pools.OpenDBs.set(0, registry);
        store::PoolTables& tables = ap_.Tables;
        tables.AppRSGadgets.clear();
        // Slots 0, 1 and 2 pair ObjectsRS, PropsRS and MethodsRS with the table name and recordset
        // at the same index in kPoolTableNames and in opened.
        std::shared_ptr<engine::Recordset>* current[] = {&pools.ObjectsRS, &pools.PropsRS, &pools.MethodsRS};
        const QString registryFullName = host::withBackslash(winDir_.toUpper()) + st_.RegistryFile.toUpper();
        for (int slot = 0; slot < 3; ++slot) {
            const QString& name = pools::kPoolTableNames[slot];
            *current[slot] = opened[slot];
            (void)pools.OpenRS.redimPreserve(slot);
            (void)pools.OpenRS.set(slot, opened[slot]);
            // After the loop, OpenRSCNTR is 2, the highest filled recordset slot.
            pools.OpenRSCNTR = static_cast<std::int16_t>(slot);
            // The key combines the upper-cased full registry path with the table name, and it maps
            // to the recordset slot.
            pools.TableSlots.insert(pools::tableKey(registryFullName, name), slot);

            store::Gadget index = ap_.Records.BlankObject;
            // For a table named T, the index record is named EXE-KDSREG.KDS-0-T, where EXE is the
            // upper-cased executable name.
            index.Name = store::executableNameUpper() + QLatin1Char('-') + st_.RegistryFile + QStringLiteral("-0-") + name;
            index.Type = QStringLiteral("AppRSGadget");
            index.Container = store::executableNameUpper();
            set(index, QStringLiteral("DB Name"), st_.RegistryFile);
            set(index, QStringLiteral("RS Source"), name);
            set(index, QStringLiteral("RS Name"), name + QStringLiteral("RS"));
            set(index, QStringLiteral("RS Index"), QString::number(slot));
            (void)tables.AppRSGadgets.append(std::move(index), store::EmptyStart::AtZero);
        }
        g_.traceEntry(QStringLiteral("InitQXB"), QStringLiteral("Primary Memories Pool Connected"));
        return Status::ok();
    }

    // The start stops here, as it does without the system database, with a message that
    // names the registry and what is wrong with it; the file is left as it is.
    Error registryUnusable(const Error& error) {
        // The cause's number and detail are kept, and only its description is replaced by this
        // text.
        const QString text = QStringLiteral("The memories pool registry cannot be used: ") + error.description;
        g_.traceEntry(QStringLiteral("Fatal Error"), text);
        g_.errorEntry(QStringLiteral("Fatal Error"), text);
        status(QStringLiteral("Last Fatal Error"), text);
        (void)g_.messageBox(ui::MessageBoxRequest{text, store::executableNameUpper(), ui::Buttons::Ok,
                                                  ui::Icon::Critical, 0});
        return Error{error.number, text, error.detail};
    }

    // Works on copies of the name and clause, so Recall cannot change the caller's strings; the
    // current RecallScope and DevelopmentMode apply.
    store::Gadget recall(const QString& name, const QString& source) {
        QString request = name;
        QString clause = source;
        commands::RecallEnvironment environment{st_.RecallScope, st_.DevelopmentMode, ap_.UserCancelFlag, {}, {}};
        return commands::Recall(*s_, environment, request, clause);
    }
    // Every record stored through this helper goes into the registry, named by its full path.
    store::Gadget memorize(store::Gadget& record) {
        QString clause = QStringLiteral("IN ") + st_.RegistryPathFile;
        return commands::Memorize(*s_, record, clause);
    }
    QString fromRegistry() const { return QStringLiteral("from ") + st_.RegistryPathFile; }

    // The registry's own catalogue entry and standard records; false when it stopped.
    bool standardRecords() {
        store::PoolTables& tables = ap_.Tables;
        store::SharedRecords& records = ap_.Records;
        const QString exe = store::executableNameUpper();

        // DBGadgets is emptied, and slot 0 is filled with the registry's own catalogue entry built
        // below.
        tables.DBGadgetsPTR = 0;
        tables.DBGadgets.reset(store::Gadget{});
        store::Gadget entry = records.BlankObject;
        entry.ObjectID = 0;
        entry.Name = st_.RegistryFile + QStringLiteral("-0");
        entry.Type = QStringLiteral("DBGadget");
        entry.Container = QStringLiteral("KDS Registry");
        entry.Tag = QStringLiteral("InitQXB: ") + now();
        const std::pair<const char*, QString> properties[] = {
            {"Path", winDir_},          {"DB Name", st_.RegistryFile},      {"System", QStringLiteral("GEJBNA.MVD")},
            {"AutoOpen", QStringLiteral("True")}, {"Type", QStringLiteral("Jet")}, {"Version", QStringLiteral("2.0")},
            {"DU", kUser},              {"DP", kPassword}};
        for (const auto& [name, value] : properties) set(entry, QString::fromLatin1(name), value);
        (void)tables.DBGadgets.set(0, entry);

        const store::Gadget found = recall(entry.Name, fromRegistry());
        store::Gadget* zero = tables.DBGadgets.at(0);
        // If the entry is not yet stored, pool 0 becomes current and slot 0's entry is written
        // there, and a failed write is only traced. If the entry is found, slot 0 adopts the
        // stored ObjectID.
        if (found.Name != entry.Name) {
            (void)pools::SwitchPool(*s_, 0);
            std::int32_t id = zero->ObjectID;
            if (const store::Outcome written = store::writeGadget(*s_, id, *zero); !written.ok()) trapped(written.failure);
        } else {
            zero->ObjectID = found.ObjectID;
        }

        // If KDSRegistry is absent, it is memorized and then read back by name so it carries its
        // stored identity. Only after that is it stamped and memorized again; if the read-back
        // fails, a box shows the failure and the start stops.
        if (recall(QStringLiteral("KDSRegistry"), fromRegistry()).Name != u"KDSRegistry") {
            store::Gadget& registry = records.RegistryGadget;
            registry.Name = registry.Type = registry.Container = QStringLiteral("KDSRegistry");
            (void)memorize(registry);
            const store::Outcome read = store::readGadgetByName(*s_, QStringLiteral("KDSRegistry"), registry);
            if (!read.ok()) {
                (void)g_.messageBox(ui::MessageBoxRequest{read.failure, exe + QStringLiteral(" Debug Message"),
                                                          ui::Buttons::Ok, ui::Icon::None, 0});
                return false;
            }
            const QDateTime time = g_.clock().now();
            set(registry, QStringLiteral("Initialization Date"), ap_.timeText.longDate(time.date()));
            set(registry, QStringLiteral("Initialization Time"), ap_.timeText.longTime(time.time()));
            set(registry, QStringLiteral("KDS Tasks Initialized"), QStringLiteral("No"));
            (void)memorize(registry);
        }

        store::Gadget& blank = records.BlankObject;
        // BlankObject is taken from the registry and created there if it is missing. It is then
        // cleared of ID, Type and Container, so copies start without them, while its stored
        // properties remain.
        if (!store::readGadgetByName(*s_, QStringLiteral("BlankObject"), blank).ok() || blank.Name != u"BlankObject") {
            blank.Name = blank.Type = blank.Container = QStringLiteral("BlankObject");
            (void)memorize(blank);
        }
        blank.ObjectID = 0;
        blank.Type.clear();
        blank.Container.clear();
        blank.Name = QStringLiteral("BlankObject");

        records.DBGadgetDefinition = recall(QStringLiteral("DBGadget Definition"), QStringLiteral("from ") + st_.RegistryFile);
        if (records.DBGadgetDefinition.Name != u"DBGadget Definition") {
            store::Gadget& definition = records.DBGadgetDefinition;
            // The definition is built from the blank, so it inherits the blank's properties; its
            // name index starts at "0".
            definition = blank;
            definition.ObjectID = 0;
            definition.Name = definition.Type = QStringLiteral("DBGadget Definition");
            definition.Container = QStringLiteral("KDS Registry");
            set(definition, QStringLiteral("Last DBGadget Name Index"), QStringLiteral("0"));
            (void)memorize(definition);
        }

        // AppDBGadgets is emptied, and slot 0 receives the application's entry for the registry,
        // with either the ObjectID found below or a new one.
        tables.AppDBGadgetsPTR = 0;
        tables.AppDBGadgets.reset(store::Gadget{});
        store::Gadget app = blank;
        app.Name = exe + QLatin1Char('-') + st_.RegistryFile + QStringLiteral("-0");
        app.Type = QStringLiteral("AppDBGadget");
        app.Container = exe;
        app.Tag = QStringLiteral("KDS Init") + now();
        set(app, QStringLiteral("DB Name"), st_.RegistryFile);
        set(app, QStringLiteral("Enabled"), QStringLiteral("True"));
        set(app, QStringLiteral("Open in this App?"), QStringLiteral("True"));
        const store::Gadget stored = recall(app.Name, fromRegistry());
        // When no stored entry is found, the Tag is extended with a colon and whatever name the
        // recall returned, and the entry is memorized.
        if (stored.Name != app.Name) {
            app.Tag += QLatin1Char(':') + stored.Name;
            const store::Gadget memorized = memorize(app);
            g_.traceEntry(QStringLiteral("App Gadget"), memorized.Name + QStringLiteral(" found"));
        } else {
            app.ObjectID = stored.ObjectID;
            g_.traceEntry(QStringLiteral("App Gadget"), stored.Name + QStringLiteral(" exists"));
        }
        (void)tables.AppDBGadgets.set(0, app);
        return true;
    }

    // Pool 0 is the registry itself, so the loop starts at 1. Only entries whose AutoOpen is
    // exactly "True" are opened, and each is worked on as a copy, so the catalogue entry never
    // receives the Caller and Reset Gadgets properties. For example, with DBGadgetsCNTR at 3 and
    // only entry 2 marked "True", OpenJetDataBase runs once.
    void loadCatalogue() {
        store::PoolTables& tables = ap_.Tables;
        store::Gadget parameters = ap_.Records.BlankObject;
        parameters.Name = QStringLiteral("DBGadgetsLoad Parameters");
        set(parameters, QStringLiteral("Reset Gadgets"), QStringLiteral("False"));
        pools::DBGadgetsLoad(*s_, parameters);
        deferred_.deferred = false;
        const int last = tables.DBGadgetsCNTR();
        for (int i = 1; i <= last; ++i) {
            const store::Gadget* entry = tables.DBGadgets.at(i);
            if (!entry || get(*entry, QStringLiteral("AutoOpen")) != u"True") continue;
            store::Gadget pool = *entry;
            const QString text = QStringLiteral("Pool ") + QString::number(i) + QStringLiteral(" = ") + pool.Name;
            g_.traceEntry(QStringLiteral("Attaching Memories Pools"), text);
            set(pool, QStringLiteral("Reset Gadgets"), QStringLiteral("False"));
            set(pool, QStringLiteral("Caller"), QStringLiteral("InitQXB"));
            (void)pools::OpenJetDataBase(*s_, pool);
            g_.traceEntry(QStringLiteral("Attached Memories Pools"), text);
        }
    }

    void selfAndUser() {
        st_.SelfGadget = recall(QStringLiteral("MNG_Self"), QStringLiteral("from ") + st_.RegistryFile);
        // MNG_Self is created in the registry only if it cannot be recalled.
        if (st_.SelfGadget.Name != u"MNG_Self") {
            store::Gadget& self = st_.SelfGadget;
            self.Name = QStringLiteral("MNG_Self");
            self.Type = QStringLiteral("Mnemora Self");
            self.Container = QStringLiteral("MNG");
            set(self, QStringLiteral("Initialized"), now());
            set(self, QStringLiteral("Mode"), QStringLiteral("Alpha Test"));
            QString clause = QStringLiteral("IN ") + st_.RegistryFile;
            (void)commands::Memorize(*s_, self, clause);
        }
        st_.UserGadget = recall(QStringLiteral("Logged_User"), QStringLiteral("from MNG Memories"));
        // Logged_User is set up in memory only when no stored record is found, and RecallScope is
        // then set to 99.
        if (st_.UserGadget.Name != u"Logged_User") {
            st_.UserGadget.Name = QStringLiteral("Logged_User");
            st_.UserGadget.Type = QStringLiteral("System");
            st_.UserGadget.Container = QStringLiteral("MNG");
            st_.RecallScope = 99;
        }
        (void)pools::SwitchPool(*s_, 0);
    }

    MnemGadget& g_;
    InstanceState& st_;
    ApartmentState& ap_;
    store::Gadget& G1_;
    InstanceCommands commands_;
    DeferredTraceSave deferred_;
    Trap trap_;
    // Holds the session rebuilt in startUp. s_ stays null until a session is found, and every step
    // after that point goes through s_.
    std::optional<store::Session> session_;
    store::Session* s_ = nullptr;
    QString winDir_;
};

}  // namespace

// Three lines, each ending in CR LF; endApartment shows this text and returns it as its error.
QString systemFileMissingText() {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("System File ") + crlf + QStringLiteral("Was Not Found!") + crlf +
           QStringLiteral("Click OK, make sure the file exists and try again!") + crlf;
}

// Each call builds a new Starter, so commands_, deferred_ and session_ never carry over from an
// earlier start.
Result<store::Gadget> InitQXB(MnemGadget& instance, store::Gadget& G1) { return Starter(instance, G1).run(); }

Result<store::Gadget> WakeUp(MnemGadget& instance, store::Gadget& G1) {
    const double t0 = instance.clock().elapsedSeconds();
    // TraceOn is forced on before the start, so a G1 named TRACE OFF switches it off only
    // afterwards.
    instance.state().TraceOn = true;
    instance.traceEntry(commands::startLabel(QStringLiteral("Wakeup")), commands::stars());
    Result<store::Gadget> status = InitQXB(instance, G1);
    if (!status) return status.error();
    instance.traceEntry(QStringLiteral("Wakeup Time"),
                        store::TimeText::single(float(instance.clock().elapsedSeconds() - t0)));
    instance.traceEntry(commands::endLabel(QStringLiteral("Wakeup")), commands::stars());
    instance.CheckTrace();
    // The caller receives WakeResult rather than the status record that InitQXB returned; a failed
    // start passes back its error instead.
    return instance.state().WakeResult;
}

}  // namespace mnemora::server
