// CountingRecordset: a recordset that passes every call on to a real one and counts the rows
// it writes, so a test can tell "nothing was written" from "the same values were written
// again", and can look at the pool from outside just before a given row is saved.
#pragma once

#include "engine/errors.h"
#include "tests/support/forwarding_recordset.h"

#include <functional>
#include <memory>

namespace mnemora::testing {

class CountingRecordset final : public ForwardingRecordset {
public:
    using ForwardingRecordset::ForwardingRecordset;

    int writes = 0;  // successful Update and Delete calls
    // Runs before every Update, with the number of this Update call (from 1).
    std::function<void(int call)> beforeUpdate;
    // When set and true for a field, SetValue of that field fails as a column too small.
    std::function<bool(const QString& field)> failSetValue;

    Status update() override {
        if (beforeUpdate) beforeUpdate(++updates_);
        return counted(inner_->update());
    }
    Status remove() override { return counted(inner_->remove()); }
    Status setValue(const QString& field, const QVariant& value) override {
        if (failSetValue && failSetValue(field)) return engine::errors::fieldTooSmall(field);
        return inner_->setValue(field, value);
    }

private:
    Status counted(Status status) {
        if (status.isOk()) ++writes;
        return status;
    }

    int updates_ = 0;
};

}  // namespace mnemora::testing
