// MNIO: the one command method of an instance. It upper-cases the command word, ends the
// apartment once an instance of it has ended, turns MNP1 into an object identifier for the
// by-identifier commands, runs the word's routine from one table and, after RECALL only,
// hands the result to the client's event handlers. Knows no transport: events and yields
// to the message loop come in through the platform below.
#pragma once

#include "base/status.h"
#include "host/host_context.h"
#include "server/change_listener.h"
#include "server/mnem_gadget.h"
#include "server/progress_listener.h"
#include "store/gadget.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>

namespace mnemora::server {

// The client's advised event handlers. Each call returns once every handler has answered
// or timed out; a handler that did not answer leaves the by-reference values as they were.
class Events {
public:
    virtual ~Events() = default;
    virtual void RecallStatus(std::int32_t done, std::int32_t toDo, bool& cancel) = 0;
    virtual void Backtalk(const QString& BT) = 0;
    virtual void Backtalk2(store::Gadget& BT) = 0;
};

// What the transport lends a call: the process's files, the instance's events, one turn of
// the message loop (window events and further client calls run during it) and a listener
// for the progress window's texts.
struct Platform {
    host::HostContext& host;
    Events& events;
    std::function<void()> yield;
    ProgressListener* progress = nullptr;  // hears the progress window's texts; may be null
    ChangeListener* changes = nullptr;     // hears committed stores and deletes; may be null
};

// One command routine's view of the call. MNP1 and MNP2 are the client's variables.
struct CommandCall {
    MnemGadget& instance;
    Platform& platform;
    QString& MNP1;
    QString& MNP2;
    store::Gadget& G1;
    store::Gadget& G2;
    store::Gadget& G3;
    std::int32_t objectId = 0;  // RECALLBYID and FORGETBYID: the identifier read from MNP1
};

// A failure the routine does not trap itself is the Result's error; it reaches the client
// as an automation error.
using CommandRoutine = std::function<Result<store::Gadget>(CommandCall&)>;

// Command word (exact, upper case; "" is the empty word) to routine. A word without a
// routine selects nothing: MNIO returns an empty record.
class CommandTable {
public:
    // Adds the word, or replaces its routine.
    void wire(const QString& word, CommandRoutine routine);
    // nullptr iff the word has no routine.
    const CommandRoutine* find(const QString& word) const;
    QStringList words() const;

private:
    std::map<QString, CommandRoutine> routines_;
};

// The standard table: the empty word and every command word with its routine.
CommandTable standardCommands();

struct MnioOutcome {
    // An instance of the apartment has ended: no routine ran, and the caller ends the
    // apartment after a pause of about one second instead of answering.
    bool endApartment = false;
    store::Gadget result;
};

// MNF is not changed (the upper-cased word is a copy); MNP1, MNP2 and G1..G3 are the
// client's variables and come back as the routine and the event handlers left them.
// Fails with "Overflow" (6) when a by-identifier word's MNP1 reads outside the 32-bit range
// (nothing runs then), or with the failure a routine did not trap. A MEMORIZE, FORGETBYID or
// FORGET that changed a pool is announced to `platform.changes` once the routine returned.
Result<MnioOutcome> Mnio(const CommandTable& table, MnemGadget& instance, Platform& platform, const QString& MNF,
                         QString& MNP1, QString& MNP2, store::Gadget& G1, store::Gadget& G2, store::Gadget& G3);

}  // namespace mnemora::server
