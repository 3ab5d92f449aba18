/*
 * Tests ConvertLegacy, which completes the objects of older pools by adding the Props rows they
 * lack (a Type and a Container row, and a Cell Name row for cells), each with PropSource "GB" and
 * PropType 0, and returns a "Conversion Status" gadget with its counts and errors. The fixture
 * catalogues and opens the registry as pool 0 and ONE.MEM and TWO.MEM as pools 1 and 2 the way
 * start-up does, writes legacy rows straight into their tables, and reads each pool's Props rows
 * back as text keyed by object name. The cases cover one pool, "all", pools that cannot be made
 * current, the error limit, progress with Cancel, and client calls made while the converter
 * yields.
 */
#include "server/legacy_converter.h"

#include "engine/errors.h"
#include "pools/db_switch.h"
#include "pools/pool_names.h"
#include "pools/table_slots.h"
#include "store/property_ops.h"
#include "tests/server/fake_windows.h"
#include "tests/support/forwarding_recordset.h"
#include "tests/support/pool_fixture.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace mnemora::server {
namespace {

using testing::FakeWindows;
using ui::Control;
using ui::Form;

// One progress report as the listener receives it; defaulted equality lets whole lists of reports
// be compared.
struct ProgressTexts {
    QString caption, label, gauge;
    friend bool operator==(const ProgressTexts&, const ProgressTexts&) = default;
};

class RecordingListener final : public ProgressListener {
public:
    // Keeps every report in order and then runs the test's check on it, if one is set.
    void progress(const QString& caption, const QString& label, const QString& gauge) override {
        texts.append({caption, label, gauge});
        if (onProgress) onProgress(texts.last());
    }
    QList<ProgressTexts> texts;
    std::function<void(const ProgressTexts&)> onProgress;
};

// Pools 0 (the registry), 1 (ONE.MEM) and 2 (TWO.MEM) catalogued and open the way start-up
// leaves them, with legacy objects written straight into the tables.
class LegacyConverterTest : public testing::PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        // A fatal failure or skip in the base SetUp leaves nothing to build on.
        if (HasFatalFailure() || IsSkipped()) return;
        // Pool 0's database is recorded before openPool runs, so db(0) reaches the registry.
        openRegistryAsPoolZero();
        databases_[0] = *pools_.OpenDBs.at(0);
        // Both application tables start from reset before openPool appends its records to them.
        tables_.AppDBGadgets.reset(store::Gadget());
        tables_.AppRSGadgets.reset(store::Gadget());
        // One path has a trailing backslash and one does not; the "file gone" case's error shows
        // that both still give a single separator before the file name.
        openPool(1, QStringLiteral("C:\\DATA"), QStringLiteral("ONE.MEM"));
        openPool(2, QStringLiteral("C:\\DATA\\"), QStringLiteral("TWO.MEM"));
    }

    // What opening a pool at start-up leaves: its catalogue entry, its database in OpenDBs(k),
    // its tables in OpenRS with their index records, and the application's record enabling it.
    void openPool(std::int16_t k, const QString& path, const QString& dbName) {
        // The catalogue index must equal k, so pools are opened in order 1, 2 after the registry
        // at 0.
        store::Gadget entry = catalogueEntry(QStringLiteral("Pool %1").arg(k), path, dbName);
        ASSERT_EQ(tables_.DBGadgets.append(entry), k);
        const QString file = pools::fullFileName(entry, context_);
        auto db = pools_.Workspace->openDatabase(file);
        ASSERT_TRUE(db);
        // OpenDBs grows to hold index k, keeping the entries already in it.
        ASSERT_TRUE(pools_.OpenDBs.redimPreserve(k));
        pools_.OpenDBs.set(k, db.value());
        // The counter follows the last pool opened, as it would after start-up.
        pools_.OpenDBCNTR = k;
        // Kept apart from OpenDBs so that a test which replaces OpenDBs(k) with a decorator can
        // still write and read through the real database.
        databases_[k] = db.value();

        const QString key = pools::applicationKey(entry);
        for (const char* table : {"Objects", "Props", "Methods"}) {
            auto rs = db.value()->openRecordset(QString::fromLatin1(table));
            ASSERT_TRUE(rs);
            // Slot numbers run on across pools: pool 1's three tables take slots 1 to 3 and pool
            // 2's take 4 to 6.
            const int slot = ++pools_.OpenRSCNTR;
            ASSERT_TRUE(pools_.OpenRS.redimPreserve(slot));
            pools_.OpenRS.set(slot, rs.value());
            // Maps the pool file and table name to its OpenRS slot.
            pools_.TableSlots.insert(pools::tableKey(file, QString::fromLatin1(table)), slot);
            store::Gadget index = records_.BlankObject;
            // Each index record is named after the application key and the table, and holds the
            // slot in its "RS Index" property.
            index.Name = key + QLatin1Char('-') + QString::fromLatin1(table);
            (void)store::SetMemoryProperty(index, QStringLiteral("RS Index"), QString::number(slot), context_);
            ASSERT_GE(tables_.AppRSGadgets.append(index), 1);
        }
        // The application's record enabling this pool, opened in this application, under its
        // upper-cased database name.
        store::Gadget app = records_.BlankObject;
        app.Name = key;
        app.Type = QStringLiteral("AppDBGadget");
        for (const auto& [name, value] : {std::pair{"DB Name", dbName.toUpper()}, std::pair{"Enabled", QStringLiteral("True")},
                                          std::pair{"Open in this App?", QStringLiteral("True")}}) {
            (void)store::SetMemoryProperty(app, QString::fromLatin1(name), value, context_);
        }
        // An ASSERT here only ends openPool; SetUp goes on after it.
        ASSERT_GE(tables_.AppDBGadgets.append(app), 1);
    }

    // The pool's database as opened here (tests may put a decorator into OpenDBs).
    std::shared_ptr<engine::Database> db(int k) { return databases_.at(k); }

    // Writes an Objects row and the given Props rows (property name, value) the way an
    // older pool holds them; returns the object's identifier.
    std::int32_t addLegacy(int pool, const QString& name, const QString& type, const QString& container,
                           const QList<std::pair<QString, QString>>& rows = {}) {
        // A fresh recordset on the real database, so the decorator installed by
        // SixFailuresEndTheRunFiveDoNot is not in the way.
        auto objects = db(pool)->openRecordset(QStringLiteral("Objects")).value();
        EXPECT_TRUE(objects->addNew());
        EXPECT_TRUE(objects->setValue(QStringLiteral("Name"), name));
        EXPECT_TRUE(objects->setValue(QStringLiteral("Type"), type));
        EXPECT_TRUE(objects->setValue(QStringLiteral("Container"), container));
        EXPECT_TRUE(objects->setValue(QStringLiteral("GAppName"), QStringLiteral("OLDAPP")));
        EXPECT_TRUE(objects->update());
        // The bookmark moves to the row just added, so reading ObjectID gives the new row's
        // identifier.
        EXPECT_TRUE(objects->setBookmark(objects->lastModified()));
        const auto id = static_cast<std::int32_t>(objects->value(QStringLiteral("ObjectID")).value().toLongLong());
        auto props = db(pool)->openRecordset(QStringLiteral("Props")).value();
        for (const auto& [property, value] : rows) {
            EXPECT_TRUE(props->addNew());
            EXPECT_TRUE(props->setValue(QStringLiteral("ObjectID"), id));
            EXPECT_TRUE(props->setValue(QStringLiteral("Property"), property));
            EXPECT_TRUE(props->setValue(QStringLiteral("ValueAlpha"), value));
            EXPECT_TRUE(props->setValue(QStringLiteral("PropSource"), QStringLiteral("OLD")));
            EXPECT_TRUE(props->setValue(QStringLiteral("PropType"), 1));
            EXPECT_TRUE(props->update());
        }
        // Lets rows() print object names instead of identifiers.
        names_[{pool, id}] = name;
        return id;
    }

    // Every Props row of a pool in the order written: "object|Property|ValueAlpha|PropSource|PropType".
    QStringList rows(int pool) {
        QStringList out;
        auto props = db(pool)->openRecordset(QStringLiteral("Props")).value();
        // An empty table gives an empty list without calling moveFirst.
        if (props->recordCount() == 0) return out;
        EXPECT_TRUE(props->moveFirst());
        while (!props->eof()) {
            // A row whose ObjectID was not written through addLegacy prints with an empty object
            // name.
            QStringList row{names_[{pool, static_cast<std::int32_t>(
                                              props->value(QStringLiteral("ObjectID")).value().toLongLong())}]};
            for (const char* field : {"Property", "ValueAlpha", "PropSource", "PropType"}) {
                row.append(props->value(QString::fromLatin1(field)).value().toString());
            }
            out.append(row.join(QLatin1Char('|')));
            EXPECT_TRUE(props->moveNext());
        }
        return out;
    }

    // Each call builds a fresh session with the fake windows. The hooks carry cancel_, timeText_,
    // yield_ and the listener, so whatever yield_ sets in cancel_ is what the converter checks.
    // MNP1 is passed by reference and comes back changed.
    store::Gadget convert(QString& MNP1) {
        store::Session s = session();
        s.windows = &windows_;
        // Each test uses the cancel flag, time formatter, yield callback and listener that the
        // fixture holds here.
        ConversionHooks hooks{cancel_, timeText_, yield_, &listener_};
        return ConvertLegacy(s, MNP1, hooks);
    }

    QString prop(const store::Gadget& g, const char* name) {
        return store::GetMemoryProperty(g, QString::fromLatin1(name), context_);
    }
    static QStringList propertyNames(const store::Gadget& g) {
        QStringList names;
        // Property names are stored at indices 1 to TotalProperties in the order they were set.
        for (int i = 1; i <= g.TotalProperties; ++i) names.append(*g.Propity.at(i));
        return names;
    }
    // Only the labels are compared, such as "Convert Error 1"; the texts are checked apart.
    QStringList errorLabels() const {
        QStringList labels;
        for (const auto& e : context_.errors) labels.append(e.label);
        return labels;
    }

    // The legacy pool ONE.MEM: every way an object may stand before conversion.
    void fillPoolOne() {
        // Alpha is a cell with no rows, so it lacks all three. Beta has both rows it needs. Gamma
        // has its own Cell Name "G", which is kept. Delta holds one row with an empty property
        // name. Epsilon's rows differ only in case. The last object is named after the registry
        // file.
        addLegacy(1, QStringLiteral("Alpha"), QStringLiteral("Cell"), QStringLiteral("Sheet1"));
        addLegacy(1, QStringLiteral("Beta"), QStringLiteral("Widget"), QStringLiteral("Box"),
                  {{QStringLiteral("Type"), QStringLiteral("Widget")}, {QStringLiteral("Container"), QStringLiteral("Box")}});
        addLegacy(1, QStringLiteral("Gamma"), QStringLiteral("Cell"), QStringLiteral("Sheet2"),
                  {{QStringLiteral("Cell Name"), QStringLiteral("G")}});
        addLegacy(1, QStringLiteral("Delta"), QStringLiteral("Widget"), QStringLiteral("Crate"),
                  {{QString(), QStringLiteral("unnamed")}});
        addLegacy(1, QStringLiteral("Epsilon"), QStringLiteral("Widget"), QStringLiteral("Bin"),
                  {{QStringLiteral("TYPE"), QStringLiteral("Widget")}, {QStringLiteral("container"), QStringLiteral("Bin")}});
        addLegacy(1, registryFile_, QStringLiteral("Registry"), QStringLiteral("System"));
    }

    // Pool 1's rows exactly as fillPoolOne writes them, which the converter must leave in place.
    const QStringList kPoolOneBefore{
        "Beta|Type|Widget|OLD|1", "Beta|Container|Box|OLD|1", "Gamma|Cell Name|G|OLD|1",
        "Delta||unnamed|OLD|1",   "Epsilon|TYPE|Widget|OLD|1", "Epsilon|container|Bin|OLD|1",
    };
    // Added in Name order: Alpha, Beta, Delta, Epsilon, Gamma, KDSREG.KDS.
    const QStringList kPoolOneAdded{
        "Alpha|Cell Name|Alpha|GB|0", "Alpha|Type|Cell|GB|0",  "Alpha|Container|Sheet1|GB|0",
        "Delta|Type|Widget|GB|0",     "Gamma|Type|Cell|GB|0",  "Gamma|Container|Sheet2|GB|0",
    };

    // Shared by every conversion in a test, so a case can inspect the windows and reports
    // afterwards.
    FakeWindows windows_;
    RecordingListener listener_;
    bool cancel_ = false;
    std::function<void()> yield_;
    // A fixed English (US) locale keeps the expected "Date of Convert" text independent of the
    // machine.
    store::TimeText timeText_{QLocale(QLocale::English, QLocale::UnitedStates)};
    // Keyed by pool and ObjectID, because identifiers repeat across pools.
    std::map<std::pair<int, std::int32_t>, QString> names_;
    // The real database of each pool, by index.
    std::map<int, std::shared_ptr<engine::Database>> databases_;
};

// The status counts two cells, Alpha and Gamma, and three objects that gained rows: Alpha, Delta
// and Gamma.
TEST_F(LegacyConverterTest, OnePoolGainsTheMissingRowsOnceAndReportsTheCounts) {
    fillPoolOne();
    // A registry object that stays without rows shows that only the named pool is converted.
    addLegacy(0, QStringLiteral("Untouched"), QStringLiteral("Cell"), QStringLiteral("Registry"));
    // The fake clock steps between readings, so the measured total time is above zero.
    context_.fakeClock.step = 0.25;

    // Lower-case input; it comes back as the pool's upper-case name.
    QString MNP1 = QStringLiteral("one.mem");
    const store::Gadget status = convert(MNP1);

    EXPECT_EQ(rows(1), kPoolOneBefore + kPoolOneAdded);
    EXPECT_TRUE(rows(0).isEmpty());
    EXPECT_EQ(MNP1, u"ONE.MEM");
    // ONE.MEM is left as the current pool.
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);
    EXPECT_EQ(status.Name, u"Conversion Status");
    EXPECT_EQ(status.Type, u"System");
    EXPECT_EQ(status.Container, u"System");
    EXPECT_EQ(propertyNames(status), (QStringList{"Date of Convert", "Total Memories Pools Done", "Total Cells Done",
                                                  "Total Legacies Done", "Total Time"}));
    EXPECT_EQ(prop(status, "Date of Convert"), timeText_.generalDate(context_.fakeClock.now()));
    EXPECT_EQ(prop(status, "Total Memories Pools Done"), u"1");
    EXPECT_EQ(prop(status, "Total Cells Done"), u"2");
    EXPECT_EQ(prop(status, "Total Legacies Done"), u"3");
    EXPECT_TRUE(prop(status, "Total Time").endsWith(u" seconds"));
    EXPECT_NE(prop(status, "Total Time"), u"0 seconds");
    EXPECT_TRUE(context_.errors.isEmpty());
    // The first two traces are the start banner and the instruction as it was given.
    ASSERT_GE(context_.traces.size(), 2);
    EXPECT_EQ(context_.traces[0],
              (testing::Entry{QStringLiteral("Convert Legacy Start *********************************"),
                              QStringLiteral("************************")}));
    EXPECT_EQ(context_.traces[1], (testing::Entry{QStringLiteral("Legacy Converter"), QStringLiteral("Instruction: one.mem")}));

    // A second run finds every object complete.
    MNP1 = QStringLiteral("C:\\DATA\\ONE.MEM");
    // A full path names the same pool. Cells are counted again, but no object gains a row.
    const store::Gadget again = convert(MNP1);
    EXPECT_EQ(rows(1), kPoolOneBefore + kPoolOneAdded);
    EXPECT_EQ(prop(again, "Total Cells Done"), u"2");
    EXPECT_EQ(prop(again, "Total Legacies Done"), u"0");
}

// "all" walks pools 0, 1 and 2 in order: three pools, three cells (Registry Cell, Alpha, Gamma)
// and four objects that gained rows.
TEST_F(LegacyConverterTest, AllConvertsEveryPoolFromTheRegistryOnAndLeavesTheLastCurrent) {
    fillPoolOne();
    addLegacy(0, QStringLiteral("Registry Cell"), QStringLiteral("Cell"), QStringLiteral("Registry"));
    // TWO.MEM stays empty: an empty pool is converted without a failure.

    QString MNP1 = QStringLiteral("all");
    const store::Gadget status = convert(MNP1);

    // MNP1 comes back as the last pool converted, and that pool stays current.
    EXPECT_EQ(MNP1, u"TWO.MEM");
    EXPECT_EQ(tables_.DBGadgetsPTR, 2);
    EXPECT_EQ(rows(0), (QStringList{"Registry Cell|Cell Name|Registry Cell|GB|0", "Registry Cell|Type|Cell|GB|0",
                                    "Registry Cell|Container|Registry|GB|0"}));
    EXPECT_EQ(rows(1), kPoolOneBefore + kPoolOneAdded);
    EXPECT_TRUE(rows(2).isEmpty());
    // The switch note comes first, before the usual totals.
    EXPECT_EQ(propertyNames(status), (QStringList{"Legacy Converter", "Date of Convert", "Total Memories Pools Done",
                                                  "Total Cells Done", "Total Legacies Done", "Total Time"}));
    EXPECT_EQ(prop(status, "Legacy Converter"), u"Switched DB: TWO.MEM");
    EXPECT_EQ(prop(status, "Total Memories Pools Done"), u"3");
    EXPECT_EQ(prop(status, "Total Cells Done"), u"3");
    EXPECT_EQ(prop(status, "Total Legacies Done"), u"4");
    EXPECT_TRUE(context_.errors.isEmpty());
    EXPECT_EQ(context_.traces.count({QStringLiteral("Legacy Converter"), QStringLiteral("Last DB Done: TWO.MEM")}), 1);
}

// A pool that cannot be made current is reported, and nothing is converted in its stead.
TEST_F(LegacyConverterTest, APoolThatCannotBeMadeCurrentConvertsNothing) {
    // error is the text expected in both the "Error 1" and "Error" properties.
    struct Case {
        const char* name;
        QString MNP1;
        bool removeTwo;
        QString error;
    };
    const Case cases[] = {
        {"unknown name", QStringLiteral("nope.mem"), false, QStringLiteral("Pool not found: NOPE.MEM")},
        {"file gone", QStringLiteral("two.mem"), true,
         QStringLiteral("Cannot switch to TWO.MEM: File Not Found: C:\\DATA\\TWO.MEM")},
    };
    // The cases run in order against the same pools; the second deletes TWO.MEM for good, so the
    // first must come before it.
    fillPoolOne();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removeTwo) {
            ASSERT_TRUE(QFile::remove(hostPath(kPoolTwo)));
        }
        store::Session s = session();
        std::int16_t one = 1;
        // Making pool 1 current first shows that a failed switch does not fall back to converting
        // the pool that was already current.
        ASSERT_EQ(pools::DBSwitch(s, one), u"OK");  // a legacy pool is current
        // Clears what the switch left, so only the converter's own error is counted.
        context_.errors.clear();

        QString MNP1 = c.MNP1;
        const store::Gadget status = convert(MNP1);

        // Pool 1 gains nothing.
        EXPECT_EQ(rows(1), kPoolOneBefore);
        EXPECT_EQ(tables_.DBGadgetsPTR, 1);
        EXPECT_EQ(prop(status, "Error 1"), c.error);
        EXPECT_EQ(prop(status, "Error"), c.error);
        EXPECT_EQ(prop(status, "Total Memories Pools Done"), u"0");
        EXPECT_EQ(errorLabels(), QStringList{"Convert Error 1"});
        EXPECT_EQ(context_.errors.value(0).text, QStringLiteral("Error: ") + c.error);
    }
}

// Another connection holding the pool's write lock, as the converter meets it: the update
// of a row for one of the `failing` objects fails.
class LockedRowsRecordset final : public testing::ForwardingRecordset {
public:
    // failing_ is kept as a reference, so the test can change the set after the recordset is made.
    LockedRowsRecordset(std::shared_ptr<engine::Recordset> inner, const std::set<std::int32_t>& failing)
        : testing::ForwardingRecordset(std::move(inner)), failing_(failing) {}

    // Fails only when the current row belongs to an object in the set; every other update reaches
    // the inner recordset.
    Status update() override {
        auto owner = inner_->value(QStringLiteral("ObjectID"));
        if (owner && failing_.count(static_cast<std::int32_t>(owner->toLongLong()))) return engine::errors::locked();
        return inner_->update();
    }

private:
    const std::set<std::int32_t>& failing_;
};

// A pool whose Props tables open as LockedRowsRecordset.
class LockedRowsDatabase final : public engine::Database {
public:
    // The set is held by reference and must outlive the database.
    LockedRowsDatabase(std::shared_ptr<engine::Database> inner, const std::set<std::int32_t>& failing)
        : inner_(std::move(inner)), failing_(failing) {}

    QString name() const override { return inner_->name(); }
    Result<std::shared_ptr<engine::Recordset>> openRecordset(const QString& source, engine::RecordsetType type) override {
        auto rs = inner_->openRecordset(source, type);
        // Only the Props table is wrapped, compared ignoring case; a failed open or any other
        // table passes through unchanged.
        if (!rs || source.compare(u"Props", Qt::CaseInsensitive) != 0) return rs;
        return std::shared_ptr<engine::Recordset>(std::make_shared<LockedRowsRecordset>(rs.value(), failing_));
    }
    Status execute(const QString& sql) override { return inner_->execute(sql); }
    Result<std::shared_ptr<engine::Recordset>> openClientSelect(const QString& sql) override {
        return inner_->openClientSelect(sql);
    }
    Status close() override { return inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }

private:
    std::shared_ptr<engine::Database> inner_;
    const std::set<std::int32_t>& failing_;
};

// Each object lacks only its "Type" row; adding it fails for the first `failures` objects.
TEST_F(LegacyConverterTest, SixFailuresEndTheRunFiveDoNot) {
    // OpenDBs(1) gets the decorator the converter will use, while db(1) still returns the real
    // database for writing and reading rows.
    const auto real = db(1);
    std::set<std::int32_t> failing;
    pools_.OpenDBs.set(1, std::make_shared<LockedRowsDatabase>(real, failing));
    for (int failures : {5, 6}) {
        SCOPED_TRACE(failures);
        ASSERT_TRUE(real->execute(QStringLiteral("DELETE FROM Objects")));  // and their rows
        // The set is refilled in place, because the decorator reads it through its reference.
        failing.clear();
        for (int i = 1; i <= 8; ++i) {
            // Identifiers are known only after each row is written, so the set is filled as the
            // objects are added.
            const std::int32_t id = addLegacy(1, QStringLiteral("Object %1").arg(i), QStringLiteral("Widget"),
                                              QStringLiteral("Box"), {{QStringLiteral("Container"), QStringLiteral("Box")}});
            if (i <= failures) failing.insert(id);
        }
        context_.errors.clear();

        QString MNP1 = QStringLiteral("ONE.MEM");
        const store::Gadget status = convert(MNP1);

        QStringList labels, typed;
        for (int i = 1; i <= failures; ++i) labels.append(QStringLiteral("Convert Error %1").arg(i));
        for (const QString& row : rows(1)) {
            if (row.contains(u"|Type|")) typed.append(row.section(QLatin1Char('|'), 0, 0));
        }
        EXPECT_EQ(errorLabels(), labels);
        const QString locked = engine::errors::locked().description;
        EXPECT_EQ(prop(status, "Error 1"), locked);
        // With five failures the walk finishes: objects 6 to 8 get their Type row, the last error
        // stays in "Error", and "Terminated" reads "NOT FOUND".
        if (failures == 5) {
            EXPECT_EQ(typed, (QStringList{"Object 6", "Object 7", "Object 8"}));
            EXPECT_EQ(prop(status, "Error"), locked);
            EXPECT_EQ(prop(status, "Terminated"), u"NOT FOUND");
            EXPECT_EQ(prop(status, "Total Legacies Done"), u"3");
        } else {
            EXPECT_TRUE(typed.isEmpty());
            EXPECT_EQ(prop(status, "Error"), u"Terminated because of Totalerrors > 5");
            EXPECT_EQ(prop(status, "Terminated"), u"Terminated because of Totalerrors > 5");
            EXPECT_EQ(prop(status, "Total Legacies Done"), u"0");
            // "Error" comes right after "Error 1"; each later failure adds "Error n", and
            // "Terminated" follows the sixth.
            EXPECT_EQ(propertyNames(status).mid(0, 8),
                      (QStringList{"Error 1", "Error", "Error 2", "Error 3", "Error 4", "Error 5", "Error 6", "Terminated"}));
        }
    }
}

TEST_F(LegacyConverterTest, ShowsItsProgressAndStopsAtTheNextObjectOnCancel) {
    // The numbers are zero-padded to three digits, so name order is the same as number order.
    for (int i = 0; i < 120; ++i) {
        addLegacy(1, QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Widget"),
                  QStringLiteral("Box"));
    }
    // The Cancel click arrives when the converter first yields to the message loop.
    int yields = 0;
    // The first yield sets cancel_; once set, it stays set for every later yield.
    yield_ = [&] { cancel_ = cancel_ || ++yields == 1; };
    // Each report must already be in the progress window's gauge label, with the window shown and
    // its Cancel button hidden.
    listener_.onProgress = [&](const ProgressTexts& t) {
        EXPECT_EQ(windows_.text(Form::Progress, Control::GageLabel), t.gauge);
        EXPECT_TRUE(windows_.isShown(Form::Progress));
        EXPECT_FALSE(windows_.isVisible(Form::Progress, Control::CmdCancel));
    };

    QString MNP1 = QStringLiteral("ONE.MEM");
    const store::Gadget status = convert(MNP1);

    const QString caption = QStringLiteral("Data Conversion Progress");
    // Three reports: the pool, the element count, and the stop after 100 of the 120 objects, where
    // 100/120 gives 83 %.
    EXPECT_EQ(listener_.texts, (QList<ProgressTexts>{{caption, QStringLiteral("Converting Data Pool"), QStringLiteral("0 %")},
                                                     {caption, QStringLiteral("Converting 120 Data Elements"), QStringLiteral("0 %")},
                                                     {caption, QStringLiteral("Converting 120 Data Elements"), QStringLiteral("100 (83 %)")}}));
    EXPECT_EQ(windows_.caption(Form::Progress), caption);
    // The converter hides the progress window and clears cancel_ when it stops.
    EXPECT_FALSE(windows_.isShown(Form::Progress));
    EXPECT_FALSE(cancel_);
    // Widgets with no rows each gain a Type and a Container row, so 100 objects give 200 rows.
    EXPECT_EQ(rows(1).size(), 200);  // Type and Container for the first hundred
    EXPECT_EQ(prop(status, "Total Legacies Done"), u"100");

    // Rows already added stay; the next run completes the rest.
    yield_ = nullptr;
    // The second run has no yield and finishes the last 20 objects: 240 rows.
    const store::Gadget rest = convert(MNP1);
    EXPECT_EQ(rows(1).size(), 240);
    EXPECT_EQ(prop(rest, "Total Legacies Done"), u"20");
}

// Client calls that run while the converter yields may move the instance's recordsets and
// switch pools; the walk goes on where it was, and its pool ends current.
TEST_F(LegacyConverterTest, CallsDuringItsYieldsDoNotMoveTheWalk) {
    for (int i = 0; i < 150; ++i) {
        addLegacy(1, QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Widget"),
                  QStringLiteral("Box"));
    }
    int yields = 0;
    // Only the first yield moves the instance: it sends ObjectsRS to its last record and switches
    // to pool 2.
    yield_ = [&] {
        if (++yields > 1) return;  // the first yield comes after the first hundred objects
        (void)pools_.ObjectsRS->moveLast();
        store::Session s = session();
        std::int16_t two = 2;
        (void)pools::DBSwitch(s, two);
    };

    QString MNP1 = QStringLiteral("ONE.MEM");
    const store::Gadget status = convert(MNP1);

    // All 150 objects gain their two rows, so no object was skipped or done twice after the move.
    EXPECT_EQ(rows(1).size(), 300);
    EXPECT_EQ(prop(status, "Total Legacies Done"), u"150");
    // Pool 1 is current again at the end, though pool 2 was switched in during the walk.
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);
}

}  // namespace
}  // namespace mnemora::server
