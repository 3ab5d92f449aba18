#include "pools/pool_return.h"

#include "pools/db_switch.h"

namespace mnemora::pools {

PoolReturn::~PoolReturn() {
    if (stays_ || session_.tables.DBGadgetsPTR == saved_) return;
    std::int16_t back = saved_;
    (void)DBSwitch(session_, back);
}

}  // namespace mnemora::pools
