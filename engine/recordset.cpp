#include "engine/recordset.h"

namespace mnemora::engine {

// One row at a time; an engine that can write several rows in one statement does better.
Status Recordset::addRows(const QStringList& fields, std::span<const std::vector<QVariant>> rows,
                          std::size_t& written) {
    written = 0;
    for (const std::vector<QVariant>& row : rows) {
        if (Status s = addNew(); !s) return s;
        for (qsizetype f = 0; f < fields.size(); ++f) {
            if (Status s = setValue(fields[f], row[std::size_t(f)]); !s) {
                (void)cancelUpdate();
                return s;
            }
        }
        if (Status s = update(); !s) {
            (void)cancelUpdate();
            return s;
        }
        ++written;
    }
    return Status::ok();
}

}  // namespace mnemora::engine
