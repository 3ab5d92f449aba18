#include "client/mnem_gadget_proxy.h"

#include "base/classic_errors.h"
#include "client/client_errors.h"
#include "client/pending_call.h"
#include "client/sink_object.h"
#include "mnem_gadget_iface.h"

namespace mnemora::client {

// The same timeout is kept in timeoutMs_ so that recordsets opened from results wait as long as
// instance calls.
MnemGadget::MnemGadget(QDBusConnection bus, const QString& server, const QString& path, int timeoutMs)
    : bus_(std::move(bus)),
      server_(server),
      path_(path),
      timeoutMs_(timeoutMs),
      proxy_(std::make_unique<MnemGadgetProxy>(server, path, bus_)) {
    proxy_->setTimeout(timeoutMs);
}

MnemGadget::~MnemGadget() {
    if (released_ || !bus_.isConnected()) return;
    // Nothing waits for the answer: the instance goes whether or not anyone hears of it.
    QDBusMessage release = QDBusMessage::createMethodCall(server_, path_, proxy_->interface(),
                                                          QStringLiteral("Release"));
    // Without auto-start, a release sent after the server has gone cannot start a fresh server
    // just to release nothing.
    release.setAutoStartService(false);
    bus_.send(release);
}

// On failure the reference parameters are left exactly as the caller passed them; only a
// successful reply overwrites them.
Result<Gadget> MnemGadget::MNIO(const QString& MNF, QString& MNP1, QString& MNP2, Gadget& G1, Gadget& G2,
                                Gadget& G3) {
    QDBusPendingReply<Gadget, QString, QString, Gadget, Gadget, Gadget> reply =
        proxy_->MNIO(MNF, MNP1, MNP2, G1, G2, G3);
    Result<QDBusMessage> message = awaitReply(reply);
    if (!message) return message.error();
    // The reply's argument indices follow the out-signature: 0 is the result gadget, 1 to 5 are
    // MNP1, MNP2, G1, G2 and G3.
    MNP1 = reply.argumentAt<1>();
    MNP2 = reply.argumentAt<2>();
    G1 = reply.argumentAt<3>();
    G2 = reply.argumentAt<4>();
    G3 = reply.argumentAt<5>();
    return reply.argumentAt<0>();
}

Result<Gadget> MnemGadget::MNIO(const QString& MNF, const QString& MNP1, const QString& MNP2, const Gadget& G1) {
    // Local copies let the by-reference overload write its out-values somewhere that the caller
    // never sees.
    QString p1 = MNP1;
    QString p2 = MNP2;
    Gadget g1 = G1;
    Gadget g2;
    Gadget g3;
    return MNIO(MNF, p1, p2, g1, g2, g3);
}

Result<QString> MnemGadget::ASCIIFileRead(const QString& fileToUse, QVariantList& arrayToUse, bool forceUCase) {
    QDBusPendingReply<QString, QVariantList> reply = proxy_->ASCIIFileRead(fileToUse, arrayToUse, forceUCase);
    Result<QDBusMessage> message = awaitReply(reply);
    if (!message) return message.error();
    arrayToUse = reply.argumentAt<1>();
    return reply.argumentAt<0>();
}

Result<QString> MnemGadget::ASCIIFileWrite(const QString& fileToUse, const QVariantList& arrayToUse,
                                           const QString& stringVar, bool overWrite) {
    return replyValue(proxy_->ASCIIFileWrite(fileToUse, arrayToUse, stringVar, overWrite));
}

Result<QString> MnemGadget::Echo(const QString& text) { return replyValue(proxy_->Echo(text)); }

Result<quint32> MnemGadget::Advise(EventSink handlers) {
    // The sink is exported before Advise is sent, so the server can call it as soon as it has the
    // path.
    auto sink = std::make_unique<SinkObject>(bus_, std::move(handlers));
    if (!sink->exported())
        return Error{0, QStringLiteral("Cannot export the event sink at %1").arg(sink->path())};
    Result<uint> cookie = replyValue(proxy_->Advise(QDBusObjectPath(sink->path())));
    if (!cookie) return cookie.error();
    // sinks_ keeps the SinkObject alive and exported; if Advise fails, the sink is destroyed on
    // return and its path unregistered.
    sinks_[*cookie] = std::move(sink);
    return static_cast<quint32>(*cookie);
}

Status MnemGadget::Unadvise(quint32 cookie) {
    Status status = replyDone(proxy_->Unadvise(cookie));
    // Only a successful Unadvise drops the sink; after a failure it stays exported under its
    // cookie.
    if (status) sinks_.erase(cookie);
    return status;
}

Status MnemGadget::Release() {
    Status status = replyDone(proxy_->Release());
    // Whatever the answer, the instance is no longer this proxy's to release.
    released_ = true;
    sinks_.clear();
    return status;
}

Result<std::unique_ptr<Recordset>> MnemGadget::openRecordset(const Gadget& result) const {
    if (!result.hasRecordset()) return classic::error(classic::Fault::ObjectNotSet);
    // The recordset is addressed to the same server process as the instance, at the RS path the
    // result carries.
    return std::make_unique<Recordset>(bus_, server_, result.RS.path(), timeoutMs_);
}

void MnemGadget::onProgress(ProgressHandler handler) {
    // Each call adds one more connection for the proxy's lifetime; every handler registered this
    // way runs on each Progress signal.
    QObject::connect(proxy_.get(), &MnemGadgetProxy::Progress,
                     [handler = std::move(handler)](const QString& caption, const QString& label,
                                                    const QString& gauge) { handler(caption, label, gauge); });
}

}  // namespace mnemora::client
