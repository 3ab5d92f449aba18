// MnemGadget: one server instance as the client sees it, with the by-reference parameters
// of the type library as references here. Every call blocks in a local event loop (the
// client's event handlers run meanwhile) and reports failure as a value. Destroying the
// proxy releases the instance unless Release() already did.
#pragma once

#include "automation/bus_types.h"
#include "client/client_errors.h"
#include "client/event_sink.h"
#include "client/recordset_proxy.h"
#include "base/status.h"

#include <QDBusConnection>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>

class MnemGadgetProxy;

namespace mnemora::client {

class SinkObject;

class MnemGadget {
public:
    // `server`: the unique name of the process that created the instance.
    MnemGadget(QDBusConnection bus, const QString& server, const QString& path, int timeoutMs);
    ~MnemGadget();
    MnemGadget(const MnemGadget&) = delete;
    MnemGadget& operator=(const MnemGadget&) = delete;

    QString path() const { return path_; }
    QString server() const { return server_; }

    // MNP1, MNP2 and G1..G3 come back as the server left them. Fails with
    // io.mnemora.Error.Overflow ("Overflow", 6) for an identifier beyond 32 bits, with
    // io.mnemora.Error.ApartmentEnded once the apartment has ended, and with the failures a
    // routine did not trap (io.mnemora.Error.Failed).
    Result<Gadget> MNIO(const QString& MNF, QString& MNP1, QString& MNP2, Gadget& G1, Gadget& G2, Gadget& G3);
    // The same with throw-away parameters, for callers that want only the result.
    Result<Gadget> MNIO(const QString& MNF, const QString& MNP1 = {}, const QString& MNP2 = {},
                        const Gadget& G1 = {});

    // The result text ("OK", "ERROR: ..."), with `arrayToUse` as the server left it.
    Result<QString> ASCIIFileRead(const QString& fileToUse, QVariantList& arrayToUse, bool forceUCase = false);
    Result<QString> ASCIIFileWrite(const QString& fileToUse, const QVariantList& arrayToUse,
                                   const QString& stringVar = {}, bool overWrite = false);

    // `text` back from the server: a call that costs the bus and nothing else.
    Result<QString> Echo(const QString& text);

    // Exports `handlers` on this connection and connects them; the cookie undoes it.
    Result<quint32> Advise(EventSink handlers);
    Status Unadvise(quint32 cookie);
    // The instance's class terminate. Further calls fail.
    Status Release();

    // Calls `handler` with the progress window's caption, progress text and gauge text each
    // time a long operation of this instance changes them (the Progress signal). Handlers
    // run while a call waits for its answer. Only a client that asks receives the signal.
    using ProgressHandler = std::function<void(const QString& caption, const QString& label, const QString& gauge)>;
    void onProgress(ProgressHandler handler);

    // The recordset a result carries. Fails when its RS is "/".
    Result<std::unique_ptr<Recordset>> openRecordset(const Gadget& result) const;

private:
    QDBusConnection bus_;
    QString server_;
    QString path_;
    int timeoutMs_;
    std::unique_ptr<MnemGadgetProxy> proxy_;
    std::map<quint32, std::unique_ptr<SinkObject>> sinks_;
    bool released_ = false;
};

}  // namespace mnemora::client
