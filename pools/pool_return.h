// PoolReturn: the current pool, left for a while and come back to. A routine that is about
// to switch to another pool (the registry, most often) makes one; when it goes out of scope
// it switches back (SwitchPool) to the pool that was current when it was made, unless that
// pool is current again by then, or it was told to stay. The switch back's own failure is
// left to the switch's trace, unless the routine asks for it (returnNow).
#pragma once

#include "pools/db_switch.h"
#include "store/session.h"

#include <cstdint>

namespace mnemora::pools {

class [[nodiscard]] PoolReturn {
public:
    explicit PoolReturn(store::Session& session) : session_(session), saved_(session.tables.DBGadgetsPTR) {}
    ~PoolReturn();
    PoolReturn(const PoolReturn&) = delete;
    PoolReturn& operator=(const PoolReturn&) = delete;

    // The pool that was current when this was made.
    std::int16_t saved() const { return saved_; }
    // The pool current now stays current: nothing is switched back.
    void stay() { stays_ = true; }
    // Switches back now, for a caller that reports the outcome itself; nothing is left to
    // do when this goes out of scope. Switched when the pool was current again already.
    [[nodiscard]] SwitchOutcome returnNow();

private:
    store::Session& session_;
    const std::int16_t saved_;
    bool stays_ = false;
};

}  // namespace mnemora::pools
