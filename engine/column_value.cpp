/*
 * Checks one value against a column kind before it is written and gives either the value the
 * column stores or the classic error that refuses it.
 */
#include "engine/column_value.h"

#include "engine/errors.h"

#include <cmath>
#include <limits>

namespace mnemora::engine {

Status checkColumnValue(ColumnKind kind, const QString& name, int size, const QVariant& value, QVariant& converted) {
    // An invalid or null value becomes Null for every kind, a counter included.
    if (!value.isValid() || value.isNull()) {
        converted = QVariant();
        return Status::ok();
    }
    bool ok = true;
    switch (kind) {
    case ColumnKind::Counter:
        return errors::counterReadOnly(name);
    case ColumnKind::Text:
    case ColumnKind::Memo: {
        QString text = value.toString();
        // Length is counted in UTF-16 units; a Memo, or a size of 0, takes any length.
        if (kind == ColumnKind::Text && size > 0 && text.size() > size) return errors::fieldTooSmall(name);
        converted = std::move(text);
        return Status::ok();
    }
    case ColumnKind::Short:
    case ColumnKind::Long: {
        const double number = value.toDouble(&ok);
        // Text such as "12" converts; "abc" fails as a type mismatch.
        if (!ok) return errors::typeMismatch(name);
        const double low = kind == ColumnKind::Short ? std::numeric_limits<qint16>::min()
                                                     : double(std::numeric_limits<qint32>::min());
        const double high = kind == ColumnKind::Short ? std::numeric_limits<qint16>::max()
                                                      : double(std::numeric_limits<qint32>::max());
        // Rounded before the range test, halves to even under the default mode: 32767.4 fits a
        // Short, while 32767.6 becomes 32768 and overflows.
        const double rounded = std::nearbyint(number);
        if (rounded < low || rounded > high) return errors::numericOverflow(name);
        converted = QVariant(qlonglong(rounded));
        return Status::ok();
    }
    case ColumnKind::Double: {
        const double number = value.toDouble(&ok);
        if (!ok) return errors::typeMismatch(name);
        converted = number;
        return Status::ok();
    }
    case ColumnKind::Boolean:
    case ColumnKind::Date:
    case ColumnKind::Other:
        converted = value;
        return Status::ok();
    }
    return Status::ok();
}

}  // namespace mnemora::engine
