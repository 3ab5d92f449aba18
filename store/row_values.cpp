/*
 * Reads typed column values from the current row of a recordset. present() rejects a missing
 * recordset and a null or invalid value. Each reader then converts the QVariant and fails with a
 * type mismatch when the value is not numeric.
 */
#include "store/row_values.h"

#include "engine/errors.h"

#include <cmath>
#include <limits>

namespace mnemora::store {

namespace {

Result<QVariant> present(const RecordsetPtr& recordset, const QString& field) {
    if (!recordset) return engine::errors::objectNotSet();
    Result<QVariant> value = recordset->value(field);
    if (!value) return value;
    if (!value->isValid() || value->isNull()) return invalidUseOfNull();
    return value;
}

template <typename Int>
Result<Int> integerField(const RecordsetPtr& recordset, const QString& field) {
    Result<QVariant> value = present(recordset, field);
    if (!value) return value.status();
    bool ok = false;
    // Text columns holding digits, such as "12", convert too; "abc" does not.
    const double number = value->toDouble(&ok);
    if (!ok) return classic::error(classic::Fault::TypeMismatch);
    // nearbyint uses the current rounding mode, by default round to nearest with ties to even, so
    // 2.5 becomes 2 and 3.5 becomes 4.
    const double rounded = std::nearbyint(number);
    // The range is checked on the rounded value: 40000 overflows a short, while 32767.4 rounds to
    // 32767 and fits.
    if (rounded < std::numeric_limits<Int>::min() || rounded > std::numeric_limits<Int>::max())
        return engine::errors::overflow();
    return static_cast<Int>(rounded);
}

}  // namespace

Error invalidUseOfNull() { return classic::error(classic::Fault::InvalidUseOfNull); }

Result<QString> textField(const RecordsetPtr& recordset, const QString& field) {
    Result<QVariant> value = present(recordset, field);
    if (!value) return value.status();
    return value->toString();
}

Result<std::int32_t> longField(const RecordsetPtr& recordset, const QString& field) {
    return integerField<std::int32_t>(recordset, field);
}

Result<std::int16_t> shortField(const RecordsetPtr& recordset, const QString& field) {
    return integerField<std::int16_t>(recordset, field);
}

Result<double> doubleField(const RecordsetPtr& recordset, const QString& field) {
    Result<QVariant> value = present(recordset, field);
    if (!value) return value.status();
    bool ok = false;
    const double number = value->toDouble(&ok);
    if (!ok) return classic::error(classic::Fault::TypeMismatch);
    return number;
}

}  // namespace mnemora::store
