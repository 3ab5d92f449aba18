// InstanceObject: one MnemGadget instance on the bus. It answers only the connection that
// created it, runs MNIO and the text-file methods on its core, keeps the client's event
// sinks and the recordsets its results exported. It lives on its apartment's thread, where
// the bus delivers its calls. When its apartment ends it moves to the main thread and stays
// on the bus answering io.mnemora.Error.ApartmentEnded until its connection goes or it is
// released.
#pragma once

#include "automation/apartment.h"
#include "automation/bus_types.h"
#include "automation/gadget_marshal.h"
#include "automation/sink_events.h"
#include "server/mnem_gadget.h"
#include "server/progress_listener.h"

#include <QDBusContext>
#include <QObject>

#include <map>
#include <memory>

namespace mnemora::automation {

class ServerProcess;
class RecordsetObject;

class InstanceObject final : public QObject,
                             protected QDBusContext,
                             public RecordsetExports,
                             public server::ProgressListener {
    Q_OBJECT
public:
    // Creates the core (its class initialisation runs) in `apartment`.
    InstanceObject(ServerProcess& process, Apartment& apartment, int number);
    ~InstanceObject() override;

    QString path() const { return path_; }
    int number() const { return number_; }
    const QString& owner() const { return owner_; }
    Apartment* apartment() const { return apartment_; }
    // Calls of this instance now on the stack, nested ones included.
    int depth() const { return depth_; }

    // The instance's class terminate (its release, or its connection's end).
    void classTerminate();
    // The apartment has ended: no event is raised any more and waits end now.
    void stopEvents();
    // The apartment's state is going: the core, the sinks and the recordsets go with it.
    // REQUIRES: depth() == 0, called on the apartment's thread.
    void detach();

    // io.mnemora.MnemGadget
    bus::Gadget MNIO(const QString& MNF, const QString& MNP1, const QString& MNP2, const bus::Gadget& G1,
                     const bus::Gadget& G2, const bus::Gadget& G3, QString& MNP1Out, QString& MNP2Out,
                     bus::Gadget& G1Out, bus::Gadget& G2Out, bus::Gadget& G3Out);
    QString ASCIIFileRead(const QString& fileToUse, const QVariantList& arrayToUse, bool forceUCase,
                          QVariantList& arrayOut);
    QString ASCIIFileWrite(const QString& fileToUse, const QVariantList& arrayToUse, const QString& stringVar,
                           bool overWrite);
    QString Echo(const QString& text);
    uint Advise(const QDBusObjectPath& sink);
    void Unadvise(uint cookie);
    void Release();

    // ProgressListener: each change of the progress texts goes out as the Progress signal.
    void progress(const QString& caption, const QString& label, const QString& gauge) override {
        emit Progress(caption, label, gauge);
    }

Q_SIGNALS:
    void Progress(const QString& caption, const QString& label, const QString& gauge);

public:
    // RecordsetExports
    QDBusObjectPath exportRecordset(const std::shared_ptr<engine::Recordset>& recordset) override;
    std::shared_ptr<engine::Recordset> exportedRecordset(const QDBusObjectPath& path) const override;

private:
    friend class CallGuard;
    // Checks the caller and the apartment; answers with an error and returns false when the
    // call may not run.
    bool admit();
    // admit(), and for a call that may nest (it raises events or yields): false, with the
    // error answered, when the apartment or the server's stack has no room for another level.
    bool admitNested();
    // After a routine: false (and the error answered) when the apartment ended meanwhile.
    bool stillLive();
    void replyFailure(const Error& error);
    bool fits(qint64 bytes);
    void closeRecordset(const QString& path);
    void dropRecordsets();

    ServerProcess& process_;
    Apartment* apartment_;
    int number_;
    QString owner_;
    QString path_;
    std::unique_ptr<server::MnemGadget> core_;
    std::unique_ptr<SinkEvents> sinks_;
    std::map<QString, std::unique_ptr<RecordsetObject>> recordsets_;
    int nextRecordset_ = 1;
    bool recordsetRefused_ = false;  // an export failed for the bound on open recordsets
    int depth_ = 0;
    bool released_ = false;
};

}  // namespace mnemora::automation
