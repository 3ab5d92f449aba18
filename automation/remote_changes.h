// RemoteChanges: changes committed to pools on database drives, passed between the servers
// of several desktops through each database's change channel. It listens on every database
// the drive map names; a change committed here to a pool on a database goes out there after
// its commit, and what the other servers sent is announced as this server announces its
// own. Each notice carries this process's tag, so that its own come back unheard. Main
// thread only. A database that cannot be reached is tried again at the next change sent.
#pragma once

#include "engine/change_channel.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace mnemora::automation {

class RemoteChanges final : public QObject {
public:
    using Announce = std::function<void(const QString& pool, const QString& change, const QList<std::int32_t>& ids)>;

    RemoteChanges(const QStringList& databaseUris, Announce announce);
    ~RemoteChanges() override;

    // A change committed here at `where` (a database location or a host path: only the
    // former goes out).
    void send(const QString& where, const QString& pool, const QString& change, const QList<std::int32_t>& ids);

private:
    struct Listening {
        std::unique_ptr<engine::ChangeChannel> channel;
        std::unique_ptr<QSocketNotifier> watch;
    };
    Listening& listening(const QString& uri);
    // Watches the channel's socket (again, when it changed).
    void watch(const QString& uri, Listening& listening);
    void receive(const QString& uri);

    std::map<QString, Listening> channels_;  // by database URI
    QString tag_;
    Announce announce_;
};

}  // namespace mnemora::automation
