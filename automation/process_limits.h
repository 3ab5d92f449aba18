// The process's own resource limits as the server meets them: the open-file limit, raised
// to its ceiling at start so that apartments have room for their pools, and the room left
// on a thread's stack, which every call that may nest checks before it runs (each apartment
// nests its calls on its own thread's stack).
#pragma once

#include <QtGlobal>

namespace mnemora::automation {

// Raises the soft open-file limit to the hard one (or as near as the system allows);
// returns the soft limit now in force.
qint64 raiseOpenFileLimit();

// StackRoom: the stack of the thread that creates it. `left()` asks from the caller's
// frame, so it must be called on that same thread.
class StackRoom {
public:
    StackRoom();

    // Bytes between the caller's frame and the end of the stack; a large number when the
    // stack's end cannot be known.
    qint64 left() const;
    // The room one more nested call needs beyond its own frames: what a call at the edge
    // would use down to its deepest routine (database work, marshalling, a leaf call).
    qint64 reserve() const { return reserve_; }
    bool roomForAnotherCall() const { return left() >= reserve_; }
    // The stack's size, 0 when unknown.
    qint64 size() const { return size_; }

private:
    const char* low_ = nullptr;  // the end the stack grows towards
    qint64 size_ = 0;
    qint64 reserve_ = 0;
};

}  // namespace mnemora::automation
