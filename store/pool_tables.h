// The pool tables as plain data. PoolTables is the catalogue an apartment's instances share
// (pools, per-application records, recordset index, attached applications); OpenPools is
// one instance's open workspace, databases and recordsets with the current pool's tables.
// Each catalogue table keeps its highest used index (CNTR); PTR fields name the current one.
#pragma once

#include "engine/database.h"
#include "engine/recordset.h"
#include "engine/workspace.h"
#include "store/catalogue_table.h"
#include "store/dynamic_array.h"
#include "store/gadget.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace mnemora::store {

struct PoolTables {
    CatalogueTable<Gadget> DBGadgets;  // entry 0: the registry pool
    std::int16_t DBGadgetsPTR = 0;
    CatalogueTable<Gadget> AppDBGadgets;
    std::int16_t AppDBGadgetsPTR = 0;
    CatalogueTable<Gadget> AppRSGadgets;
    std::int16_t AppRSGadgetsPTR = 0;
    CatalogueTable<Gadget> AppGadgets;  // attached applications, used from index 1
    std::int16_t AppGadgetsPTR = 0;

    // The highest used index of each table, as the tables keep it.
    std::int16_t DBGadgetsCNTR() const { return DBGadgets.counter(); }
    std::int16_t AppDBGadgetsCNTR() const { return AppDBGadgets.counter(); }
    std::int16_t AppRSGadgetsCNTR() const { return AppRSGadgets.counter(); }
    std::int16_t AppGadgetsCNTR() const { return AppGadgets.counter(); }
};

// The pool an instance works on: its database, the database's slot in OpenDBs and its three
// tables. It is one value: a routine that keeps it aside and puts it back copies it whole.
// (Which catalogue entry is current, DBGadgetsPTR, is kept with the catalogue: the
// apartment's instances share it.)
struct CurrentPool {
    std::shared_ptr<engine::Database> MyDB;
    QString MyDBName;
    QString MyDBPath;
    std::shared_ptr<engine::Recordset> ObjectsRS;
    std::shared_ptr<engine::Recordset> PropsRS;
    std::shared_ptr<engine::Recordset> MethodsRS;
    std::int16_t OpenDBPTR = 0;
};

// The current pool's fields keep their names (pools.MyDB); current() is the value as a whole.
struct OpenPools : CurrentPool {
    CurrentPool& current() { return *this; }
    const CurrentPool& current() const { return *this; }

    std::shared_ptr<engine::Workspace> Workspace;
    DynamicArray<std::shared_ptr<engine::Database>> OpenDBs;  // slot k holds pool DBGadgets(k)
    std::int16_t OpenDBCNTR = 0;
    DynamicArray<std::shared_ptr<engine::Recordset>> OpenRS;  // slots 0..2: the registry's tables
    std::int16_t OpenRSCNTR = 0;
    std::int16_t OpenRSPTR = 0;
    // Which OpenRS slot holds each pool table in this instance, by the pool's upper-cased
    // full file name, "|" and the table name. The recordset index (AppRSGadgets) is shared by
    // the apartment's instances, so the slot number it holds may be another instance's.
    QHash<QString, int> TableSlots;
    // Why a pool could not be opened in this instance, by its upper-cased full file name.
    QHash<QString, QString> OpenFailures;
};

// The records an apartment's instances share besides the tables.
struct SharedRecords {
    Gadget BlankObject;          // what a record is reset to before it is filled
    Gadget WorkGadget;           // where reading by identifier loads an object
    Gadget PoolGadget;           // the catalogue entry most recently opened
    Gadget RegistryGadget;       // copy of the registry's "KDSRegistry" gadget
    Gadget DBGadgetDefinition;   // copy of the registry's "DBGadget Definition" gadget
};

}  // namespace mnemora::store
