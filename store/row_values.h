// Typed reads of a recordset's current row, as the store's readers and writer take them: a
// null column value is a failure ("Invalid use of Null"), as putting it into a typed variable
// was, so a routine's trap reports it and the variable keeps what it held. A recordset that
// is not set fails like an object variable that was never set.
#pragma once

#include "engine/recordset.h"
#include "base/status.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace mnemora::store {

using RecordsetPtr = std::shared_ptr<engine::Recordset>;

Error invalidUseOfNull();

Result<QString> textField(const RecordsetPtr& recordset, const QString& field);
// Fails with "Overflow" for a number outside the 32-bit (16-bit) range.
Result<std::int32_t> longField(const RecordsetPtr& recordset, const QString& field);
Result<std::int16_t> shortField(const RecordsetPtr& recordset, const QString& field);
Result<double> doubleField(const RecordsetPtr& recordset, const QString& field);

}  // namespace mnemora::store
