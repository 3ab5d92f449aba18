// SinkEvents: the event sinks a client advised on one instance, and the raising of the
// three events through them. Each sink is called in turn and waited for in a local event
// loop, so window events and further calls (the client's own, from its handler, included)
// run meanwhile; a sink that does not answer within the configured time, or fails, leaves
// the by-reference values as they were. By-reference values pass from sink to sink.
#pragma once

#include "automation/gadget_marshal.h"
#include "automation/server_config.h"
#include "server/mnio.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>

#include <map>

namespace mnemora::automation {

class SinkEvents final : public QObject, public server::Events {
    Q_OBJECT
public:
    // Sinks live on `owner`'s connection; `exports` turns recordsets into paths and back.
    SinkEvents(QDBusConnection bus, QString owner, const ServerConfig& config, RecordsetExports& exports);

    // 0 when the instance already holds the most sinks it accepts.
    quint32 advise(const QString& sinkPath);
    // false when `cookie` is not advised.
    bool unadvise(quint32 cookie);
    // No event is raised any more and a wait in progress ends now.
    void stop();

    void RecallStatus(std::int32_t done, std::int32_t toDo, bool& cancel) override;
    void Backtalk(const QString& BT) override;
    void Backtalk2(store::Gadget& BT) override;

signals:
    void stopped();

private:
    // The sinks to call for one event: a snapshot, so that a handler may advise or unadvise.
    std::vector<std::pair<quint32, QString>> current() const;
    bool stillAdvised(quint32 cookie) const { return !stopped_ && sinks_.count(cookie) != 0; }
    // true iff the call finished without error before the timeout or a stop.
    bool await(QDBusPendingCall call);

    QDBusConnection bus_;
    QString owner_;
    const ServerConfig& config_;
    RecordsetExports& exports_;
    std::map<quint32, QString> sinks_;
    quint32 nextCookie_ = 1;
    bool stopped_ = false;
};

}  // namespace mnemora::automation
