// The legacy converter (CONVERTLEGACY): gives the objects of one pool, or of every catalogued
// pool, the "Cell Name", "Type" and "Container" property rows that older pools kept only in
// the Objects columns, showing its progress, and returns the "Conversion Status" record.
// Rows already added stay when a run stops early; a second run adds nothing for them.
#pragma once

#include "server/progress_listener.h"
#include "store/gadget.h"
#include "store/session.h"
#include "store/time_text.h"

#include <QString>

#include <functional>

namespace mnemora::server {

// What the converter borrows from its apartment and its transport.
struct ConversionHooks {
    bool& userCancelFlag;              // the apartment's UserCancelFlag: set by Cancel, cleared here
    const store::TimeText& timeText;   // how "Date of Convert" is written
    // One turn of the message loop, taken after every hundred objects with nothing of the
    // conversion left uncommitted, and once before returning (Cancel clicks and other calls
    // run there); empty: none.
    std::function<void()> yield = {};
    ProgressListener* listener = nullptr;  // hears every change of the window's texts
};

// `MNP1` is the client's variable: "ALL" (any case) converts pools 0 to DBGadgetsCNTR and
// leaves it holding the last pool's "DB Name"; otherwise it names one pool as DBFindindex
// reads it (and comes back upper-cased). A name no pool has, or a pool that cannot be made
// current, converts nothing and is reported as a failure in the record. Six failures end
// the run. The last pool converted stays current.
store::Gadget ConvertLegacy(store::Session& session, QString& MNP1, ConversionHooks& hooks);

}  // namespace mnemora::server
