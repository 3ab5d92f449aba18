// ChangeChannel: news of committed changes between the servers that share a database
// (on PostgreSQL, LISTEN/NOTIFY on one channel of the database). A server listens on each
// database its drives map, sends each change it commits there as one short text (a notice),
// and hears every notice sent there, its own included; what a notice says is the caller's.
// A channel lives on one thread; its socket is watched there.
#pragma once

#include "base/status.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace mnemora::engine {

class ChangeChannel {
public:
    virtual ~ChangeChannel() = default;
    // The socket that becomes readable when notices arrive; -1 while disconnected. It may
    // change after send() or receive() (the connection is made again once lost).
    virtual int socket() const = 0;
    // Sends `notice` (at most kLongestNotice bytes of UTF-8) to every listener.
    virtual Status send(const QString& notice) = 0;
    // The notices that arrived since the last call, oldest first.
    virtual Result<QStringList> receive() = 0;
};

inline constexpr int kLongestNotice = 7900;

// Listens on the database `uri` (a database drive's connection URI).
Result<std::unique_ptr<ChangeChannel>> openChangeChannel(const QString& uri);

}  // namespace mnemora::engine
