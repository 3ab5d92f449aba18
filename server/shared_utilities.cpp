/*
 * Helpers that routines across the server share. Apartment constants and the blank record are set
 * once per apartment, the pause blocks against a clock counted from midnight, and the remaining
 * two routines close the active window or reset the pool pointers.
 */
#include "server/shared_utilities.h"

namespace mnemora::server {

void InitGlobals(ApartmentState& apartment) {
    SharedConstants& c = apartment.Constants;
    c.CR = QString(QChar(13));
    c.LF = QString(QChar(10));
    c.CRLF = c.CR + c.LF;
    c.Quote = QString(QChar(34));
    c.Apostrophe = QString(QChar(39));
    store::Gadget& blank = apartment.Records.BlankObject;
    blank.Name = blank.Type = blank.Container = QStringLiteral("BlankObject");
}

bool Pause(float seconds, const host::Clock& clock) {
    constexpr float kMidnight = 86400.0f;
    const float now = host::secondsSinceMidnight(clock.now());
    // At 86399.5 seconds a one-second pause gives a target of 86400.5, which is above kMidnight,
    // so it returns without sleeping; a zero or negative wait fails target > now and also returns
    // at once.
    const float target = now + seconds;
    // Past midnight the seconds start again from 0, so such a wait has no target to reach.
    if (target <= kMidnight && target > now)
        clock.sleep(static_cast<double>(target) - now);
    return false;
}

void UnloadActiveForm(ApartmentState& apartment) {
    if (apartment.windows) apartment.windows->unloadActive();
}

void ResetPoolPointers(InstanceState& instance, ApartmentState& apartment) {
    store::OpenPools& pools = instance.Pools;
    pools.OpenDBPTR = 0;
    pools.OpenDBCNTR = 0;
    apartment.Tables.AppGadgetsPTR = 0;
    apartment.Tables.DBGadgetsPTR = 0;
    pools.OpenDBs.redim(0);
    pools.OpenRS.redim(0);
}

}  // namespace mnemora::server
