// A woken server's pool catalogue in miniature: the registry as pool 0, ONE.MEM and TWO.MEM
// under C:\DATA as pools 1 and 2 with their recordset index records ("RS Index" "?"), a
// MEMORIZE double that keeps what it was asked to store, and windows that keep what each
// window showed before it was unloaded.
#pragma once

#include "pools/db_switch.h"
#include "pools/open_jet_database.h"
#include "pools/pool_names.h"
#include "pools/table_slots.h"
#include "tests/server/fake_windows.h"
#include "tests/support/pool_fixture.h"

#include <vector>

namespace mnemora::testing {

class RecordingMemorizer final : public store::Memorizer {
public:
    struct Call {
        store::Gadget gadget;
        QString target;
    };
    // Assigns an identifier to a record that has none, as storing a new object does.
    Result<store::Gadget> Memorize(store::Gadget& gadget, QString& target) override {
        if (gadget.ObjectID == 0) gadget.ObjectID = nextId++;
        calls.push_back({gadget, target});
        return gadget;
    }
    std::vector<Call> calls;
    std::int32_t nextId = 900;
};

// FakeWindows, plus a copy of each window as it was when it was unloaded.
class SnapshotWindows final : public ui::UserInterface {
public:
    bool isLoaded(ui::Form form) const override { return live.isLoaded(form); }
    void unload(ui::Form form) override {
        if (live.isLoaded(form)) unloaded.push_back(live.load(form));
        live.unload(form);
    }
    void unloadActive() override { live.unloadActive(); }
    QString caption(ui::Form form) override { return live.caption(form); }
    void setCaption(ui::Form form, const QString& caption) override { live.setCaption(form, caption); }
    bool isShown(ui::Form form) override { return live.isShown(form); }
    void show(ui::Form form) override { live.show(form); }
    void hide(ui::Form form) override { live.hide(form); }
    void setStateNormal(ui::Form form) override { live.setStateNormal(form); }
    void move(ui::Form form, int left, int top) override { live.move(form, left, top); }
    QString text(ui::Form form, ui::Control control) override { return live.text(form, control); }
    void setText(ui::Form form, ui::Control control, const QString& text) override {
        live.setText(form, control, text);
    }
    bool isVisible(ui::Form form, ui::Control control) override { return live.isVisible(form, control); }
    void setVisible(ui::Form form, ui::Control control, bool visible) override {
        live.setVisible(form, control, visible);
    }
    ui::Answer messageBox(const ui::MessageBoxRequest& request) override { return live.messageBox(request); }

    FakeWindows live;
    std::vector<FakeWindows::Window> unloaded;
};

class CatalogueFixture : public PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        openRegistryAsPoolZero();
        if (HasFatalFailure() || IsSkipped()) return;
        // ONE's folder lacks its trailing backslash, as catalogue entries may.
        addPool(QStringLiteral("ONE.MEM-1"), dataFolder_, QStringLiteral("ONE.MEM"), 11);
        addPool(QStringLiteral("TWO.MEM-2"), dataFolder_ + QLatin1Char('\\'), QStringLiteral("TWO.MEM"), 12);
    }

    store::Session session() {
        store::Session s = PoolFixture::session();
        s.windows = &windows_;
        s.memorizer = &memorizer_;
        return s;
    }

    // Catalogues a pool as the next entry, with its three index records.
    int addPool(const QString& name, const QString& path, const QString& dbName, std::int32_t objectId) {
        store::Gadget entry = catalogueEntry(name, path, dbName);
        entry.ObjectID = objectId;
        const int index = tables_.DBGadgets.append(entry);
        for (const QString& table : pools::kPoolTableNames) {
            store::Gadget record = records_.BlankObject;
            record.Name = pools::applicationKey(entry) + QLatin1Char('-') + table;
            record.Type = QStringLiteral("AppRSGadget");
            set(record, "RS Index", "?");
            set(record, "RS Source", table);
            set(record, "RS Name", QStringLiteral("RS") + table);
            set(record, "DB Name", dbName);
            (void)tables_.AppRSGadgets.append(record, store::EmptyStart::AtZero);
        }
        return index;
    }

    // Adds this application's record for pool `index` (from position 1 on, as the tables
    // hold them) with the given properties; returns its position.
    int addAppRecord(int index, const std::vector<std::pair<QString, QString>>& properties) {
        const store::Gadget& entry = *tables_.DBGadgets.at(index);
        store::Gadget record = records_.BlankObject;
        record.Name = pools::applicationKey(entry);
        record.Type = QStringLiteral("AppDBGadget");
        set(record, "DB Name", store::GetMemoryProperty(entry, QStringLiteral("DB Name"), context_));
        for (const auto& [name, value] : properties) set(record, name, value);
        return tables_.AppDBGadgets.append(record);
    }

    void set(store::Gadget& record, const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(record, name, value, context_);
    }
    QString get(const store::Gadget& record, const QString& name) {
        return store::GetMemoryProperty(record, name, context_);
    }

    QString switchTo(int index) {
        store::Session s = session();
        std::int16_t target = static_cast<std::int16_t>(index);
        return pools::DBSwitch(s, target);
    }
    store::Gadget open(int index) {
        store::Session s = session();
        store::Gadget entry = *tables_.DBGadgets.at(index);
        return pools::OpenJetDataBase(s, entry);
    }

    // The upper-cased name of the database in OpenDBs slot `slot`, or "" when it holds none.
    QString openName(int slot) const {
        const auto* db = pools_.OpenDBs.at(slot);
        return db && *db ? (*db)->name().toUpper() : QString();
    }

    // The OpenRS slot the index record of pool `index` names for `table`.
    int tableSlotOf(int index, const QString& table) {
        const QString name = pools::applicationKey(*tables_.DBGadgets.at(index)) + QLatin1Char('-') + table;
        for (int i = 0; i <= tables_.AppRSGadgetsCNTR(); ++i) {
            const store::Gadget* record = tables_.AppRSGadgets.at(i);
            if (record && record->Name == name) return pools::tableSlot(get(*record, "RS Index")).value_or(-1);
        }
        return -1;
    }

    // Whether the instance's current database and tables are pool `index`'s.
    void expectCurrent(int index) {
        EXPECT_EQ(tables_.DBGadgetsPTR, index);
        ASSERT_TRUE(pools_.MyDB);
        EXPECT_EQ(pools_.MyDB, *pools_.OpenDBs.at(index));
        EXPECT_EQ(pools_.MyDBName, pools_.MyDB->name());
        std::shared_ptr<engine::Recordset>* current[] = {&pools_.ObjectsRS, &pools_.PropsRS, &pools_.MethodsRS};
        for (int t = 0; t < 3; ++t) {
            const int slot = index == 0 ? t : tableSlotOf(index, pools::kPoolTableNames[t]);
            ASSERT_TRUE(pools_.OpenRS.at(slot)) << pools::kPoolTableNames[t].toStdString();
            EXPECT_EQ(*current[t], *pools_.OpenRS.at(slot)) << pools::kPoolTableNames[t].toStdString();
        }
    }

    // Adds an object named `name` through the current Objects recordset.
    void writeObject(const QString& name) {
        ASSERT_TRUE(pools_.ObjectsRS);
        ASSERT_TRUE(pools_.ObjectsRS->addNew());
        ASSERT_TRUE(pools_.ObjectsRS->setValue(QStringLiteral("Name"), name));
        ASSERT_TRUE(pools_.ObjectsRS->update());
    }
    // The number of objects stored in the pool file `file`, read through a connection of its own.
    int objectsIn(const QString& file) {
        auto db = pools_.Workspace->openDatabase(file);
        if (!db) return -1;
        auto objects = db.value()->openRecordset(QStringLiteral("Objects"));
        return objects ? objects.value()->recordCount().valueOr(-1) : -1;
    }

    RecordingMemorizer memorizer_;
    SnapshotWindows windows_;
};

}  // namespace mnemora::testing
