/*
 * Exports an EventSink as a D-Bus object at a numbered path of its own and forwards the server's
 * three event calls to its handlers. By-reference values are returned as reply values. The path is
 * unregistered on destruction only if it was exported.
 */
#include "client/sink_object.h"

#include "events_adaptor.h"

#include <atomic>

namespace mnemora::client {

namespace {

QString nextSinkPath() {
    // The process-wide atomic counter gives /io/mnemora/client/Sink/1, /2 and so on, so that two
    // sinks never share a path.
    static std::atomic<int> counter{0};
    return QStringLiteral("/io/mnemora/client/Sink/%1").arg(++counter);
}

}  // namespace

SinkObject::SinkObject(QDBusConnection bus, EventSink handlers)
    : bus_(std::move(bus)), handlers_(std::move(handlers)), path_(nextSinkPath()) {
    // The adaptor is parented to this object and must exist before registerObject, since
    // ExportAdaptors exposes only adaptors already present.
    new EventsAdaptor(this);
    exported_ = bus_.registerObject(path_, this, QDBusConnection::ExportAdaptors);
}

SinkObject::~SinkObject() {
    if (exported_) bus_.unregisterObject(path_);
}

bool SinkObject::RecallStatus(int done, int toDo, bool cancel) {
    if (handlers_.RecallStatus) handlers_.RecallStatus(done, toDo, cancel);
    // cancel arrives by value, and the handler's change is what the server receives; with no
    // handler, the server's own value goes back.
    return cancel;
}

void SinkObject::Backtalk(const QString& BT) {
    if (handlers_.Backtalk) handlers_.Backtalk(BT);
}

Gadget SinkObject::Backtalk2(const Gadget& BT) {
    // The handler works on a copy, and that copy is returned as the by-reference result.
    Gadget value = BT;
    if (handlers_.Backtalk2) handlers_.Backtalk2(value);
    return value;
}

}  // namespace mnemora::client
