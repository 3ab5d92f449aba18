// Where an open pool's three tables live in an instance: each recordset index record
// ("AppRSGadget") names its table ("RS Source") and its slot in OpenRS ("RS Index", the slot
// number in decimal, or "?" while the table is not open here). Those records are shared by
// an apartment's instances, so the switch and the opening go by the instance's own record
// of its slots (OpenPools::TableSlots, keyed by tableKey()) and the opening writes both.
#pragma once

#include "store/pool_tables.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace mnemora::pools {

// The three tables of a pool, in the order they are opened.
inline const std::array<QString, 3> kPoolTableNames{QStringLiteral("Objects"), QStringLiteral("Props"),
                                                    QStringLiteral("Methods")};

// OpenRS slots 0..2 hold the registry's tables.
inline constexpr int kRegistryTableSlots = 3;

// The OpenRS slot an "RS Index" text names, or nullopt for "?", a missing property or any
// other text that is not a plain decimal number. Reading such a text as 0 would point a
// pool's table at the registry's Objects table.
std::optional<int> tableSlot(const QString& rsIndex);

// The key of OpenPools::TableSlots for `table` of the pool whose full file name is
// `fullFileName`: the name upper-cased, "|", the table name.
QString tableKey(const QString& fullFileName, const QString& table);

// The instance's current recordset for `table` (ObjectsRS, PropsRS or MethodsRS), or null
// for a name that is none of the three.
std::shared_ptr<engine::Recordset>* currentTable(store::OpenPools& pools, const QString& table);

}  // namespace mnemora::pools
