// PendingPosition: a table cursor whose current row is settled but not read yet (a freshly
// opened table, or one that just chose an index, stands on its first row). Its connection
// has every such cursor read its position before the next write through it, so that no
// write changes which row the cursor stands on.
#pragma once

namespace mnemora::engine {

class PendingPosition {
public:
    virtual void readPosition() const = 0;

protected:
    ~PendingPosition() = default;
};

}  // namespace mnemora::engine
