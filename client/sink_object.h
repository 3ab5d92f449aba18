// SinkObject: an EventSink exported on the client's connection at a path of its own, with
// the io.mnemora.MnemGadgetEvents interface the server calls. Internal to the library.
#pragma once

#include "client/event_sink.h"

#include <QDBusConnection>
#include <QObject>

namespace mnemora::client {

class SinkObject final : public QObject {
    Q_OBJECT
public:
    SinkObject(QDBusConnection bus, EventSink handlers);
    ~SinkObject() override;

    QString path() const { return path_; }
    // false when the path could not be exported.
    bool exported() const { return exported_; }

    // io.mnemora.MnemGadgetEvents
    bool RecallStatus(int done, int toDo, bool cancel);
    void Backtalk(const QString& BT);
    Gadget Backtalk2(const Gadget& BT);

private:
    QDBusConnection bus_;
    EventSink handlers_;
    QString path_;
    bool exported_ = false;
};

}  // namespace mnemora::client
