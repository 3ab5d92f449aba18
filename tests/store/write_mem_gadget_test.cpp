/*
 * Exercises WriteMemGadget through a gadget store fixture, once per backend, and checks what
 * reaches the committed Objects and Props tables of a pool. Most cases write through the fixture's
 * write helper. They then compare committed rows, the number of rows written, and the trace and
 * error entries that the RecordingContext kept. Hooks inject failures, look at the pool while a
 * write is under way, or release a lock: failSetValue and beforeUpdate on a pool's Props
 * recordset, afterRecall on the recaller, and onSleep on the fake clock. Where a test sets a hook
 * it clears it after the write. Together the cases show the write is all or nothing: a refusal or
 * failure leaves no row, key, open transaction or moved recordset behind.
 */
#include "store/write_mem_gadget.h"

#include "engine/errors.h"
#include "store/read_gadget_by_id.h"
#include "tests/store/gadget_store_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace mnemora::store {
namespace {

using testing::Entry;
using testing::StoredProperty;
using Rows = QList<std::pair<QString, QString>>;

// GetParam picks the backend through onDatabase, so each TEST_P below runs once per backend.
class WriteMemGadgetTest : public testing::GadgetStoreFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }

protected:
    // Colour, Watts and two "IS" entries, stored in pool 1.
    Gadget storedLamp() {
        Gadget g =
            gadget(QStringLiteral("Lamp"), {{"Colour", "red"}, {"Watts", "60"}, {"IS", "light"}, {"IS", "lamp"}});
        EXPECT_EQ(write(g), "OK");
        return g;
    }

    // Gives name and value pairs from the committed Props rows of one object in one pool, in the
    // order the fixture returns them. Each row's objectId is checked against id, so a row filed
    // under another key fails the test.
    Rows committedRows(int pool, std::int32_t id) {
        Rows rows;
        for (const StoredProperty& p : committedProps(pool, id)) {
            EXPECT_EQ(p.objectId, id);
            rows.append({p.name, p.value});
        }
        return rows;
    }

    // The rows that storedLamp leaves in pool 1; cases that expect the properties to stay as
    // stored compare against this list.
    const Rows lampRows{{"Colour", "red"}, {"Watts", "60"}, {"IS", "light"}, {"IS", "lamp"}};
};

TEST_P(WriteMemGadgetTest, NewGadgetGetsItsKeyOneRowPerPropertyAndDefaultsForEmptyHeaderFields) {
    Gadget g = gadget(QStringLiteral("Lamp"), {{"Colour", "red"}, {"Watts", "60"}});
    // A new record's empty header fields get defaults: Type and Container become None, Tag becomes
    // 0 and GAppName becomes MNEMORAGADGET, both in g and in the stored Objects row.
    g.Type.clear();
    g.Container.clear();
    g.Tag.clear();
    g.GAppName.clear();
    g.Level = 3;
    std::int32_t id = 0;
    Session session = writerSession();

    // With id at 0 and no stored key, the write inserts a new object and hands its key back
    // through both id and g.ObjectID.
    EXPECT_EQ(WriteMemGadget(session, id, g), "OK");

    EXPECT_GT(g.ObjectID, 0);
    EXPECT_EQ(id, g.ObjectID);
    EXPECT_EQ((QStringList{g.Type, g.Container, g.Tag, g.GAppName}),
              (QStringList{"None", "None", "0", "MNEMORAGADGET"}));
    // Index 1 of the Objects row is Type, which later tests read on its own; Level 3 is stored as
    // given.
    EXPECT_EQ(committedObject(1, g.ObjectID), (QStringList{"Lamp", "None", "None", "MNEMORAGADGET", "0", "3"}));
    EXPECT_EQ(committedRows(1, g.ObjectID), (Rows{{"Colour", "red"}, {"Watts", "60"}}));
    // No reload runs for a new object, so the recaller logs no clause.
    EXPECT_TRUE(recaller_.clauses.isEmpty()) << "a new object has no stored copy to reload";
    EXPECT_EQ(pools_.Workspace->transactionDepth(), 0);
    EXPECT_TRUE(context_.errors.isEmpty());
    // The first trace entry is made before the defaults are filled in, so Type is still empty and
    // ID still 0 in it.
    EXPECT_EQ(context_.traces.first(), (Entry{"WriteMemGadget", "Lamp (L=4) / Type:  / ID: 0"}));
    EXPECT_EQ(context_.traces.at(1), (Entry{"WriteMemGadget", "Writing [Lamp] to DB: One"}));
    EXPECT_EQ(context_.traces.last().label, "WriteMemGadget Time");
}

TEST_P(WriteMemGadgetTest, WritingWhatIsStoredChangesNoRow) {
    struct Case {
        const char* what;
        std::function<void(Gadget&)> change;
    };
    // Each case starts from a freshly stored lamp and makes an edit that comparison with the
    // stored copy must treat as no change.
    const Case cases[] = {
        {"the same record (with two IS entries)", [](Gadget&) {}},
        {"a value in other letter case", [](Gadget& g) { g.ValueAlpha.set(1, "RED"); }},
        {"a source in other letter case", [](Gadget& g) { g.PropSource.set(2, "NONE"); }},
        {"the record as read back",
         [this](Gadget& g) {
             Session session = writerSession();
             ASSERT_EQ(ReadGadgetByID(session, g.ObjectID), "OK");
             const std::int32_t id = g.ObjectID;
             g = records_.WorkGadget;
             g.Tag = QStringLiteral("t");  // the one header field a read does not bring back
             EXPECT_EQ(g.ObjectID, id);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gadget g = storedLamp();
        c.change(g);
        const int before = rowsWritten(1);

        EXPECT_EQ(write(g), "OK");
        // rowsWritten counts rows the write touched in pool 1, so a difference of 0 means neither
        // table was written.
        EXPECT_EQ(rowsWritten(1) - before, 0);
        EXPECT_EQ(committedRows(1, g.ObjectID), lampRows);
        // An existing object is reloaded from its pool before the comparison, and the recaller
        // logs the clause used, here the pool's file name.
        EXPECT_EQ(recaller_.clauses.last(), "from ONE.MEM");
    }
}

TEST_P(WriteMemGadgetTest, ChangesWriteOnlyTheRowsThatDiffer) {
    struct Case {
        const char* what;
        std::function<Gadget(const Gadget& stored)> changed;
        int rowsWritten;
        Rows rows;
    };
    // The lists outlive the cases (an initializer list would not).
    auto renamed = [this](std::vector<std::pair<const char*, const char*>> properties) {
        // Builds a fresh record holding only the given properties, set in order through
        // SetMemoryProperty, and gives it the stored key so the write compares it with the stored
        // lamp.
        return [this, properties](const Gadget& stored) {
            Gadget g = gadget(stored.Name, {});
            for (const auto& [name, value] : properties) EXPECT_EQ(SetMemoryProperty(g, name, value, context_), "OK");
            g.ObjectID = stored.ObjectID;
            return g;
        };
    };
    // Copies the stored record and applies one edit, keeping every other field as stored.
    auto edited = [](std::function<void(Gadget&)> edit) {
        return [edit](const Gadget& stored) {
            Gadget g = stored;
            edit(g);
            return g;
        };
    };
    // rowsWritten is how many rows of either table the write must touch, and an empty rows list
    // means the committed properties must still equal lampRows. For example, renaming Colour to
    // Color deletes one row and appends one, so 2, and Color comes last.
    const Case cases[] = {
        {"a property removed in memory loses its row",
         renamed({{"Colour", "red"}, {"IS", "light"}, {"IS", "lamp"}}),
         1,
         {{"Colour", "red"}, {"IS", "light"}, {"IS", "lamp"}}},
        {"a renamed property: the old row goes, a new one comes last",
         renamed({{"Color", "red"}, {"Watts", "60"}, {"IS", "light"}, {"IS", "lamp"}}),
         2,
         {{"Watts", "60"}, {"IS", "light"}, {"IS", "lamp"}, {"Color", "red"}}},
        {"a name in other letter case is another name",
         renamed({{"COLOUR", "red"}, {"Watts", "60"}, {"IS", "light"}, {"IS", "lamp"}}),
         2,
         {{"Watts", "60"}, {"IS", "light"}, {"IS", "lamp"}, {"COLOUR", "red"}}},
        {"a changed value is edited in place",
         edited([this](Gadget& g) { EXPECT_EQ(SetMemoryProperty(g, "Watts", "75", context_), "OK"); }),
         1,
         {{"Colour", "red"}, {"Watts", "75"}, {"IS", "light"}, {"IS", "lamp"}}},
        {"a changed type is edited in place", edited([](Gadget& g) { g.PropType.set(2, 5); }), 1, {}},
        {"a further IS value gets a row of its own",
         edited([this](Gadget& g) { EXPECT_EQ(SetMemoryProperty(g, "IS", "bulb", context_), "OK"); }),
         1,
         {{"Colour", "red"}, {"Watts", "60"}, {"IS", "light"}, {"IS", "lamp"}, {"IS", "bulb"}}},
        {"a second IS value changed edits its own row",
         edited([](Gadget& g) { g.ValueAlpha.set(4, "torch"); }),
         1,
         {{"Colour", "red"}, {"Watts", "60"}, {"IS", "light"}, {"IS", "torch"}}},
        {"a header change writes the Objects row only",
         edited([](Gadget& g) { g.Type = QStringLiteral("Fixture"); }),
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Gadget stored = storedLamp();
        Gadget g = c.changed(stored);
        const int before = rowsWritten(1);

        EXPECT_EQ(write(g), "OK");
        EXPECT_EQ(g.ObjectID, stored.ObjectID);
        // IS can hold several values: setting it again adds an entry and one new row, and index 4
        // is the lamp's second IS entry, so changing it edits only that row.
        EXPECT_EQ(rowsWritten(1) - before, c.rowsWritten);
        EXPECT_EQ(committedRows(1, g.ObjectID), c.rows.isEmpty() ? lampRows : c.rows);
        // Type is checked in every case, so a header change that skipped the Objects row would
        // show.
        EXPECT_EQ(committedObject(1, g.ObjectID).at(1), g.Type);
        EXPECT_TRUE(context_.errors.isEmpty());
    }
}

TEST_P(WriteMemGadgetTest, RecordThatDoesNotFitIsStoredWholeOrRefusedWhole) {
    // Refused cases sit one character past the column size or hold text that is not valid Unicode,
    // while a value of exactly the size and text mixing scripts must be stored.
    const int size = engine::kTextColumnSize;
    // 0xD800 is a high surrogate with no low surrogate after it, so the string is not valid
    // UTF-16.
    const QString loneSurrogate = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    struct Case {
        const char* what;
        std::function<void(Gadget&)> change;
        QString status;  // empty: stored
    };
    // status is the reason expected after the prefix Error Writing Gadget:, and the same reason
    // must appear in the error entries. The long-name case ignores what SetMemoryProperty returns;
    // the write's refusal is what it checks.
    const Case cases[] = {
        {"a value of the column's size", [&](Gadget& g) { g.ValueAlpha.set(1, QString(size, 'x')); }, {}},
        {"a value one longer", [&](Gadget& g) { g.ValueAlpha.set(1, QString(size + 1, 'x')); },
         QStringLiteral("property \"Colour\" is %1 characters; a pool holds at most %2").arg(size + 1).arg(size)},
        {"a value of 100,000 characters", [&](Gadget& g) { g.ValueAlpha.set(2, QString(100000, 'y')); },
         QStringLiteral("property \"Watts\" is 100000 characters; a pool holds at most %1").arg(size)},
        {"a property name one longer",
         [&](Gadget& g) { (void)SetMemoryProperty(g, QString(size + 1, 'n'), "v", context_); },
         QStringLiteral("the name of property \"%1\" is %2 characters; a pool holds at most %3")
             .arg(QString(size + 1, 'n')).arg(size + 1).arg(size)},
        {"a header field one longer", [&](Gadget& g) { g.Type = QString(size + 1, 't'); },
         QStringLiteral("Type is %1 characters; a pool holds at most %2").arg(size + 1).arg(size)},
        {"a lone surrogate", [&](Gadget& g) { g.ValueAlpha.set(1, loneSurrogate); },
         QStringLiteral("property \"Colour\" holds text that is not valid Unicode")},
        {"mixed scripts", [&](Gadget& g) { g.ValueAlpha.set(1, QStringLiteral("Ωmega Жук ıi İ Straße")); }, {}},
    };
    // Each case runs on a new Chair and on a stored lamp, so refusals are checked both before an
    // insert and over existing rows.
    for (const bool existing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (existing ? " (stored gadget)" : " (new gadget)"));
            Gadget g = existing ? storedLamp() : gadget(QStringLiteral("Chair"), {{"Colour", "red"}, {"Watts", "60"}});
            const std::int32_t id = g.ObjectID;
            // A new gadget has no rows yet; a stored one's rows are kept to show that a refused
            // update changes none of them.
            const Rows before = existing ? committedRows(1, id) : Rows{};
            const int objectsBefore = committedCount(1, QStringLiteral("Objects"));
            const int propsBefore = committedCount(1, QStringLiteral("Props"));
            c.change(g);

            const QString status = write(g);

            if (c.status.isEmpty()) {
                EXPECT_EQ(status, "OK");
                // Both stored cases change property 1, which is the first committed row for both
                // the Chair and the lamp.
                EXPECT_EQ(committedRows(1, g.ObjectID).value(0).second, *g.ValueAlpha.at(1));
                continue;
            }
            // A refusal leaves the key, the row counts and an existing object's rows as they were,
            // records the reason under WriteMemGadget Refused and leaves no transaction open.
            EXPECT_EQ(status, "Error Writing Gadget: " + c.status);
            EXPECT_EQ(g.ObjectID, id);
            EXPECT_EQ(committedCount(1, QStringLiteral("Objects")), objectsBefore);
            EXPECT_EQ(committedCount(1, QStringLiteral("Props")), propsBefore);
            if (existing) {
                EXPECT_EQ(committedRows(1, id), before);
            }
            EXPECT_TRUE(context_.errors.contains(Entry{"WriteMemGadget Refused", c.status}));
            EXPECT_EQ(pools_.Workspace->transactionDepth(), 0);
        }
    }
}

TEST_P(WriteMemGadgetTest, ColumnTheEngineRefusesStoresNothingOfTheGadget) {
    // A column narrower than the record checks against (another pool layout): the engine
    // refuses the value while the row is written, and the whole gadget is rolled back.
    Gadget g = storedLamp();
    const Rows before = committedRows(1, g.ObjectID);
    g.Type = QStringLiteral("Fixture");
    ASSERT_EQ(SetMemoryProperty(g, "Shape", "round", context_), "OK");
    // failSetValue makes pool 1's Props recordset fail any ValueAlpha write, so the new Shape row
    // fails inside the write, and the Type change made by the same write must be rolled back with
    // it.
    propsOf(1).failSetValue = [](const QString& field) { return field == QLatin1String("ValueAlpha"); };

    const QString status = write(g);
    // Cleared right after the write, so only that write meets the failure.
    propsOf(1).failSetValue = nullptr;

    EXPECT_TRUE(status.startsWith("Error Writing Gadget: property \"Shape\": ")) << status.toStdString();
    // Thing is the Type the lamp was stored with; Fixture did not survive the rollback.
    EXPECT_EQ(committedObject(1, g.ObjectID).at(1), "Thing");
    EXPECT_EQ(committedRows(1, g.ObjectID), before);
    EXPECT_EQ(pools_.Workspace->transactionDepth(), 0);
}

TEST_P(WriteMemGadgetTest, NewGadgetWhoseRowsFailKeepsTheIdentifierItCameWith) {
    // The object row is inserted, then a property row fails: the insert is rolled back and
    // the record's ObjectID (and the caller's identifier) are as they came in.
    Gadget g = gadget(QStringLiteral("Chair"), {{"Legs", "4"}, {"Seat", "oak"}});
    // ObjectID and id both at 0 mark a new object, and a failed insert must leave neither holding
    // the key it drew.
    g.ObjectID = 0;
    std::int32_t id = 0;
    propsOf(1).failSetValue = [](const QString& field) { return field == QLatin1String("ValueAlpha"); };
    Session session = writerSession();

    EXPECT_NE(WriteMemGadget(session, id, g), "OK");
    propsOf(1).failSetValue = nullptr;

    EXPECT_EQ(g.ObjectID, 0);
    EXPECT_EQ(id, 0);
    // Neither the Objects row inserted first nor any Props row stays committed.
    EXPECT_EQ(committedCount(1, QStringLiteral("Objects")), 0);
    EXPECT_EQ(committedCount(1, QStringLiteral("Props")), 0);
}

TEST_P(WriteMemGadgetTest, RecordsetsAreLeftWhereTheyWereAndNoTransactionStaysOpen) {
    struct Case {
        const char* what;
        std::function<QString(Gadget& other)> write;
    };
    // Three writes that move the recordsets in different ways: deleting a property row, inserting
    // an object, and a refused write whose key 999 differs from the stored one.
    const Case cases[] = {
        {"an update that deletes a row",
         [this](Gadget& other) {
             Gadget g = gadget(other.Name, {{"Colour", "red"}});
             g.ObjectID = other.ObjectID;
             return write(g);
         }},
        {"a new object",
         [this](Gadget&) {
             Gadget g = gadget(QStringLiteral("Chair"), {{"Legs", "4"}});
             return write(g);
         }},
        {"an error",
         [this](Gadget& other) {
             Session session = writerSession();
             std::int32_t id = other.ObjectID;
             Gadget g = other;
             g.ObjectID = 999;
             return WriteMemGadget(session, id, g);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gadget first = storedLamp();
        Gadget other = gadget(QStringLiteral("Bulb"), {{"Watts", "40"}, {"Shape", "pear"}});
        ASSERT_EQ(write(other), "OK");
        // Both recordsets are put on a chosen index and row and bookmarked before the write, so
        // any move the write leaves behind shows afterwards.
        ASSERT_TRUE(pools_.ObjectsRS->setIndex("Name"));
        ASSERT_TRUE(pools_.ObjectsRS->seek("=", "Lamp"));
        ASSERT_TRUE(pools_.PropsRS->setIndex("Property"));
        ASSERT_TRUE(pools_.PropsRS->seek("=", "Colour"));
        const auto objectsRow = pools_.ObjectsRS->bookmark();
        const auto propsRow = pools_.PropsRS->bookmark();
        ASSERT_TRUE(objectsRow && propsRow);

        (void)c.write(other);

        // The write must restore each recordset's index and current row, close its transaction and
        // leave no edit pending, in the error case as well.
        EXPECT_EQ(pools_.ObjectsRS->index(), "Name");
        // valueOr({}) turns a failed bookmark into an empty one, which cannot equal the saved row.
        EXPECT_EQ(pools_.ObjectsRS->bookmark().valueOr({}), objectsRow.value());
        EXPECT_EQ(pools_.PropsRS->index(), "Property");
        EXPECT_EQ(pools_.PropsRS->bookmark().valueOr({}), propsRow.value());
        EXPECT_EQ(pools_.Workspace->transactionDepth(), 0);
        EXPECT_EQ(pools_.ObjectsRS->editMode(), engine::EditMode::None);
        EXPECT_EQ(pools_.PropsRS->editMode(), engine::EditMode::None);
    }
}

TEST_P(WriteMemGadgetTest, IdentifierOfAnotherObjectWithTheSameNameIsRefused) {
    Gadget stored = storedLamp();
    Gadget g = stored;
    // The record carries key 999, while a stored lamp of the same name has another key and id
    // holds that stored key.
    g.ObjectID = 999;
    g.Type = QStringLiteral("Fixture");
    std::int32_t id = stored.ObjectID;
    Session session = writerSession();
    const int before = rowsWritten(1);

    // The mismatch is refused before anything is written: the trace shows both keys run together,
    // no row is written and the record keeps 999.
    EXPECT_EQ(WriteMemGadget(session, id, g), "Error: GadgetIDs Goof");

    EXPECT_TRUE(context_.traces.contains(
        Entry{"WriteMemGadget ERROR", QStringLiteral("Passed ID: 999Disk ID: %1").arg(stored.ObjectID)}));
    EXPECT_EQ(rowsWritten(1), before);
    EXPECT_EQ(g.ObjectID, 999);
}

TEST_P(WriteMemGadgetTest, FailedReloadOrVanishedRowLeavesTheStoredGadgetAsItWas) {
    struct Case {
        const char* what;
        std::function<void(Gadget& copy, std::int32_t id)> afterRecall;
        QString status;
        int rowsLeft;
    };
    // There are two ways for the reload to go wrong. The copy comes back blank, so the stored
    // object is not found. Or another connection deletes the Watts row after the reload, so
    // updating it fails. rowsLeft is the lamp's four rows, less the one that other connection
    // deleted.
    const Case cases[] = {
        {"the stored copy cannot be reloaded", [this](Gadget& copy, std::int32_t) { copy = records_.BlankObject; },
         "Error Locating Existing (Disk) Object", 4},
        {"a stored row vanished since the reload",
         [this](Gadget&, std::int32_t id) {
             auto db = observer_->openDatabase(kPoolOne);
             ASSERT_TRUE(db);
             ASSERT_TRUE(db.value()->execute(
                 QStringLiteral("DELETE FROM Props WHERE Property = 'Watts' AND ObjectID = %1").arg(id)));
         },
         "Error Locating Existing (Disk) Object's Property: Watts", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Gadget stored = storedLamp();
        Gadget g = stored;
        // Header, two values and a new property are all changed, so any part written alone would
        // show.
        g.Type = QStringLiteral("Fixture");
        g.ValueAlpha.set(1, "blue");
        g.ValueAlpha.set(2, "75");
        ASSERT_EQ(SetMemoryProperty(g, "Shape", "round", context_), "OK");
        // afterRecall runs once the stored copy has been reloaded. It captures c and stored by
        // reference, so it is cleared right after the write.
        recaller_.afterRecall = [&](Gadget& copy) { c.afterRecall(copy, stored.ObjectID); };

        EXPECT_EQ(write(g), c.status);
        recaller_.afterRecall = nullptr;

        // Neither the header nor any property changed: all or nothing.
        EXPECT_EQ(committedObject(1, stored.ObjectID).at(1), "Thing");
        const Rows rows = committedRows(1, stored.ObjectID);
        EXPECT_EQ(rows.size(), c.rowsLeft);
        EXPECT_EQ(rows.value(0), (std::pair<QString, QString>{"Colour", "red"}));
        EXPECT_EQ(g.ObjectID, stored.ObjectID);
        EXPECT_EQ(pools_.Workspace->transactionDepth(), 0);
    }
    // The blank-copy case records this under WriteMemGadget DB Trapped.
    EXPECT_TRUE(context_.errors.contains(
        Entry{"WriteMemGadget DB Trapped", "Error: Recall Object failed to find the disk object: 1 Got: 0"}));
}

TEST_P(WriteMemGadgetTest, NothingIsVisibleToOthersBeforeTheWholeGadgetIsWritten) {
    // Another connection looks at the pool just before the second Props row is saved.
    Gadget g = gadget(QStringLiteral("Lamp"), {{"Colour", "red"}, {"Watts", "60"}, {"Shape", "pear"}});
    int objectsMidWrite = -1;
    // beforeUpdate runs before each Props row is saved, with a count that runs on across writes.
    // The new lamp's three rows are calls 1 to 3, so call 2 falls mid-write, when no Objects row
    // may yet be committed.
    propsOf(1).beforeUpdate = [&](int call) {
        if (call == 2) objectsMidWrite = committedCount(1, QStringLiteral("Objects"));
    };
    ASSERT_EQ(write(g), "OK");
    EXPECT_EQ(objectsMidWrite, 0);

    Gadget changed = g;
    changed.Type = QStringLiteral("Fixture");
    changed.ValueAlpha.set(1, "blue");
    changed.ValueAlpha.set(2, "75");
    changed.ValueAlpha.set(3, "globe");
    QStringList headerMidWrite;
    Rows rowsMidWrite;
    // The second write's rows are calls 4 to 6. At call 5 one changed row may already be saved
    // inside the transaction, yet another connection must still see the old Type and values.
    propsOf(1).beforeUpdate = [&](int call) {
        if (call != 5) return;  // the second of this write's three
        headerMidWrite = committedObject(1, g.ObjectID);
        rowsMidWrite = committedRows(1, g.ObjectID);
    };
    ASSERT_EQ(write(changed), "OK");
    propsOf(1).beforeUpdate = nullptr;

    EXPECT_EQ(headerMidWrite.value(1), "Thing");
    EXPECT_EQ(rowsMidWrite, (Rows{{"Colour", "red"}, {"Watts", "60"}, {"Shape", "pear"}}));
    // Only after commit do the new header and all three values appear, together.
    EXPECT_EQ(committedObject(1, g.ObjectID).value(1), "Fixture");
    EXPECT_EQ(committedRows(1, g.ObjectID), (Rows{{"Colour", "blue"}, {"Watts", "75"}, {"Shape", "globe"}}));
}

TEST_P(WriteMemGadgetTest, LockedPoolIsRetriedUntilTheOtherWriterIsDone) {
    struct Case {
        const char* what;
        bool existing;  // an existing lamp whose header stays: the first Props row waits
    };
    const Case cases[] = {{"a new object: its Objects row waits", false},
                          {"an unchanged header: the first Props row waits", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gadget g = c.existing ? storedLamp() : gadget(QStringLiteral("Chair"), {{"Legs", "4"}});
        if (c.existing) g.ValueAlpha.set(2, "75");
        // PoolLock holds pool 1 against this write, and onSleep frees it during the third wait, so
        // the write must keep retrying until then.
        PoolLock other(*engine_, kPoolOne);
        // The counters are reset after storedLamp's own write, so they count only this write's
        // waits.
        context_.fakeClock.sleeps = 0;
        context_.fakeClock.slept = 0;
        context_.fakeClock.onSleep = [&](int call) {
            if (call == 3) other.release();
        };

        EXPECT_EQ(write(g), "OK");
        context_.fakeClock.onSleep = nullptr;

        // The fake clock counts three sleeps that add up to 0.3 seconds, and no real time passes.
        EXPECT_EQ(context_.fakeClock.sleeps, 3);
        EXPECT_DOUBLE_EQ(context_.fakeClock.slept, 0.3);
        // For the lamp the second row, Watts, holds 75; for the chair its only row, Legs, holds 4.
        EXPECT_EQ(committedRows(1, g.ObjectID).value(c.existing ? 1 : 0).second, c.existing ? "75" : "4");
        // Waiting for a lock is no error: a write that got through records none.
        EXPECT_TRUE(context_.errors.isEmpty());
    }
}

TEST_P(WriteMemGadgetTest, PoolLockedThroughAllRetriesWritesNothingAndSaysSo) {
    struct Case {
        const char* what;
        bool existing;
    };
    const Case cases[] = {{"a new object", false}, {"an existing object with a new header", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gadget g = c.existing ? storedLamp() : gadget(QStringLiteral("Chair"), {{"Legs", "4"}, {"Seat", "oak"}});
        const std::int32_t id = g.ObjectID;
        if (c.existing) g.Type = QStringLiteral("Fixture");
        const int objectsBefore = committedCount(1, QStringLiteral("Objects"));
        const int propsBefore = committedCount(1, QStringLiteral("Props"));
        // The lock is released only after the write returns, so every retry meets it.
        PoolLock other(*engine_, kPoolOne);
        context_.fakeClock.sleeps = 0;

        EXPECT_EQ(write(g), "Error Writing Gadget: " + engine::errors::locked().description);
        other.release();

        // The write gives up after 51 sleeps, returning the engine's locked error after the
        // write's own prefix.
        EXPECT_EQ(context_.fakeClock.sleeps, 51);
        EXPECT_EQ(g.ObjectID, id);
        EXPECT_EQ(committedCount(1, QStringLiteral("Objects")), objectsBefore);
        EXPECT_EQ(committedCount(1, QStringLiteral("Props")), propsBefore);
        // Key 0 is where rows of an object whose insert was undone would be filed, and none may be
        // there.
        EXPECT_EQ(committedRows(1, 0), Rows{}) << "no property rows without their object";
        EXPECT_EQ(pools_.Workspace->transactionDepth(), 0);
        EXPECT_EQ(pools_.ObjectsRS->editMode(), engine::EditMode::None);
    }
}

TEST_P(WriteMemGadgetTest, TraceSavedIntoAnotherPoolDuringTheReloadDoesNotMoveTheWrite) {
    // The reload ends by saving a full trace (a trace of 63 entries when the write began
    // is full by then), which makes the trace's pool current.
    Gadget g = storedLamp();
    for (int i = 0; i < 63; ++i) context_.traceEntry(QStringLiteral("Earlier"), QString::number(i));
    // During the reload the hook switches to pool 2 and writes a trace gadget there. It clears
    // itself first, so the nested write does not run it again.
    recaller_.afterRecall = [this](Gadget&) {
        switchTo(2);
        Gadget trace = gadget(QStringLiteral("Saved: trace"), {{"(1)Earlier", "0"}});
        recaller_.afterRecall = nullptr;
        EXPECT_EQ(write(trace), "OK");
    };
    g.Type = QStringLiteral("Fixture");
    g.ValueAlpha.set(2, "75");
    ASSERT_EQ(SetMemoryProperty(g, "Shape", "round", context_), "OK");

    EXPECT_EQ(write(g), "OK");

    EXPECT_EQ(committedObject(1, g.ObjectID).value(1), "Fixture");
    EXPECT_EQ(committedRows(1, g.ObjectID),
              (Rows{{"Colour", "red"}, {"Watts", "75"}, {"IS", "light"}, {"IS", "lamp"}, {"Shape", "round"}}));
    EXPECT_EQ(committedCount(2, QStringLiteral("Objects")), 1) << "the trace is saved in its own pool";
    EXPECT_EQ(committedCount(2, QStringLiteral("Props")), 1);
    // After the write, the current pool, its database and both recordsets must be pool 1's again,
    // and the lamp's changes must all be in pool 1.
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);
    EXPECT_EQ(pools_.OpenDBPTR, 1);
    EXPECT_EQ(pools_.MyDB, *pools_.OpenDBs.at(1));
    EXPECT_EQ(pools_.ObjectsRS.get(), &objectsOf(1));
    EXPECT_EQ(pools_.PropsRS.get(), &propsOf(1));
    EXPECT_EQ(pools_.Workspace->transactionDepth(), 0);
}

TEST_P(WriteMemGadgetTest, PoolWhoseFileNameAnEarlierPoolSharesReloadsFromItself) {
    // A second pool whose file is also ONE.MEM, in another folder.
    const int other = addPool(QStringLiteral("Other one"), QStringLiteral("C:\\OTHER"), QStringLiteral("ONE.MEM"));
    Gadget elsewhere = gadget(QStringLiteral("Decoy"), {{"Colour", "green"}});
    // Written in pool 1 first, so the decoy and the lamp stored next in the other pool get the
    // same key.
    ASSERT_EQ(write(elsewhere), "OK");  // pool 1 holds an object with the same key
    switchTo(other);
    Gadget g = storedLamp();
    ASSERT_EQ(g.ObjectID, elsewhere.ObjectID);
    g.ValueAlpha.set(1, "blue");

    EXPECT_EQ(write(g), "OK");

    // The reload names the pool's full path, so it reads the other pool's lamp and not pool 1's
    // decoy, which stays green.
    EXPECT_EQ(recaller_.clauses.last(), "from C:\\OTHER\\ONE.MEM");
    EXPECT_EQ(committedRows(other, g.ObjectID),
              (Rows{{"Colour", "blue"}, {"Watts", "60"}, {"IS", "light"}, {"IS", "lamp"}}));
    EXPECT_EQ(committedRows(1, elsewhere.ObjectID), (Rows{{"Colour", "green"}}));
}

TEST_P(WriteMemGadgetTest, ObjectWithMoreThan32767PropertiesIsWrittenAndReadWhole) {
    const int n = 32770;
    // Arrays index properties from 1, so each holds n+1 elements with element 0 unused. n = 32770
    // is past 32767, the largest int16, and the test checks that count and last property survive
    // writing and reading.
    std::vector<QString> names(n + 1), values(n + 1), none(n + 1);
    for (int i = 1; i <= n; ++i) {
        names[i] = QStringLiteral("P%1").arg(i);
        values[i] = QString::number(i);
    }
    Gadget g = gadget(QStringLiteral("Big"), {});
    g.Propity = DynamicArray<QString>::fromValues(names);
    g.ValueAlpha = DynamicArray<QString>::fromValues(values);
    g.Caption = DynamicArray<QString>::fromValues(none);
    g.PropSource = DynamicArray<QString>::fromValues(none);
    g.ValueNum = DynamicArray<double>::fromValues(std::vector<double>(n + 1));
    g.PropType = DynamicArray<std::int16_t>::fromValues(std::vector<std::int16_t>(n + 1));
    g.TotalProperties = n;
    ASSERT_EQ(write(g), "OK");

    Session session = writerSession();
    ASSERT_EQ(ReadGadgetByID(session, g.ObjectID), "OK");
    Gadget read = records_.WorkGadget;
    EXPECT_EQ(read.TotalProperties, n);
    EXPECT_EQ(*read.Propity.at(n), QStringLiteral("P%1").arg(n));
    EXPECT_EQ(*read.ValueAlpha.at(n), QString::number(n));

    // A read does not bring Tag back, so it is copied over, and writing back what was read must
    // then touch no row.
    read.Tag = g.Tag;
    const int before = rowsWritten(1);
    EXPECT_EQ(write(read), "OK");
    EXPECT_EQ(rowsWritten(1), before);
}

TEST_P(WriteMemGadgetTest, RecordShorterThanItsCountStoresWhatItHolds) {
    // Up to the largest count a client can send, new and over a stored copy.
    for (const std::int32_t count : {3, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(count);
        Gadget g = gadget(QStringLiteral("Lamp %1").arg(count), {{"Colour", "red"}});
        // TotalProperties claims more properties than the arrays hold; both for 3 and for the
        // int32 maximum, only the one property held is stored.
        g.TotalProperties = count;

        EXPECT_EQ(write(g), "OK");
        EXPECT_EQ(committedRows(1, g.ObjectID), (Rows{{"Colour", "red"}}));

        // The second write goes over the stored copy with the same oversized count.
        g.ValueAlpha.set(1, QStringLiteral("blue"));
        EXPECT_EQ(write(g), "OK");
        EXPECT_EQ(committedRows(1, g.ObjectID), (Rows{{"Colour", "blue"}}));
    }
}

// Bool gives the parameters false and true, and backendName names each run.
INSTANTIATE_TEST_SUITE_P(EachBackend, WriteMemGadgetTest, ::testing::Bool(), testing::GadgetStoreFixture::backendName);

}  // namespace
}  // namespace mnemora::store
