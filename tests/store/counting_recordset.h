// CountingRecordset: a recordset that passes every call on to a real one and counts the rows
// it writes, so a test can tell "nothing was written" from "the same values were written
// again", and can look at the pool from outside just before a given row is saved.
#pragma once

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

    Status update() override {
        if (beforeUpdate) beforeUpdate(++updates_);
        return counted(inner_->update());
    }
    Status remove() override { return counted(inner_->remove()); }

private:
    Status counted(Status status) {
        if (status.isOk()) ++writes;
        return status;
    }

    int updates_ = 0;
};

}  // namespace mnemora::testing
