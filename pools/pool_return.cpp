/*
 * returnNow sets stays_ before switching, so the destructor never switches a second time.
 */
#include "pools/pool_return.h"

#include "pools/db_switch.h"

namespace mnemora::pools {

PoolReturn::~PoolReturn() {
    if (!stays_) (void)returnNow();
}

SwitchOutcome PoolReturn::returnNow() {
    stays_ = true;
    if (session_.tables.DBGadgetsPTR == saved_) return SwitchOutcome{};
    return SwitchPool(session_, saved_);
}

}  // namespace mnemora::pools
