// RoutineContext: the server instance as the routines below it see it. A routine records
// its trace and error entries here, shows texts to the user, and learns whether its
// apartment is ending; the server's MnemGadget implements it, tests record through a fake.
#pragma once

#include "host/clock.h"
#include "host/user_interface.h"

#include <QString>

namespace mnemora::store {

class RoutineContext {
public:
    virtual ~RoutineContext() = default;

    // A trace entry: the next trace key followed by `label`, valued `text`.
    virtual void traceEntry(const QString& label, const QString& text) = 0;
    // False while trace entries are only counted, not kept: a routine may then skip
    // building the texts of its trace entries (it still makes the calls, which count).
    virtual bool keepsTraceTexts() const { return true; }
    // An error entry: the next error key followed by `label`, valued `text`.
    virtual void errorEntry(const QString& label, const QString& text) = 0;
    // Appends `message` to the message window (ShowMessage).
    virtual void showMessage(const QString& message, const QString& title, bool clear) = 0;
    virtual ui::Answer messageBox(const ui::MessageBoxRequest& request) = 0;
    // True once an instance of the apartment has ended (TerminationFlag).
    virtual bool terminating() const = 0;
    virtual const host::Clock& clock() const = 0;
    // Saves the trace to the trace file when it is full (CheckTrace); nothing by default.
    virtual void checkTrace() {}
    // Waits before a write that another connection holds locked is tried again. The server
    // keeps serving other calls meanwhile; by default the clock sleeps.
    virtual void waitForLock(double seconds) { clock().sleep(seconds); }
};

// The server executable's name in upper case, as titles and application keys use it.
inline QString executableNameUpper() { return QStringLiteral("MNEMORAGADGET"); }

}  // namespace mnemora::store
