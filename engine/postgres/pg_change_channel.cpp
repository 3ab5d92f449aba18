#include "engine/change_channel.h"

#include "base/classic_errors.h"

#include <libpq-fe.h>

namespace mnemora::engine {

namespace {

constexpr char kChannel[] = "mnemora_changes";
// The channel is made on the server's main thread: a database that does not answer holds it
// this long at most.
constexpr char kConnectTimeout[] = "connect_timeout=2";

// `uri` with a bound on the time a connection may take, unless it sets one itself.
QByteArray boundedUri(const QString& uri) {
    QByteArray text = uri.toUtf8();
    if (text.contains("connect_timeout=")) return text;
    return text + (text.contains('?') ? "&" : "?") + kConnectTimeout;
}

Error channelError(const QString& what, PGconn* connection) {
    return classic::error(classic::Fault::CannotOpenOrWrite, {},
                          what + QStringLiteral(": ") + QString::fromUtf8(PQerrorMessage(connection)).trimmed());
}

// One connection that listens on the channel; made again when it was lost.
class PgChangeChannel final : public ChangeChannel {
public:
    explicit PgChangeChannel(QString uri) : uri_(std::move(uri)) {}
    ~PgChangeChannel() override { PQfinish(connection_); }

    Status connect() {
        PQfinish(connection_);
        connection_ = PQconnectdb(boundedUri(uri_).constData());
        if (PQstatus(connection_) != CONNECTION_OK) return channelError(QStringLiteral("No change channel"), connection_);
        PGresult* listen = PQexec(connection_, (QByteArray("LISTEN ") + kChannel).constData());
        const bool ok = PQresultStatus(listen) == PGRES_COMMAND_OK;
        PQclear(listen);
        if (!ok) return channelError(QStringLiteral("Cannot listen for changes"), connection_);
        return Status::ok();
    }

    int socket() const override { return PQstatus(connection_) == CONNECTION_OK ? PQsocket(connection_) : -1; }

    Status send(const QString& notice) override {
        if (PQstatus(connection_) != CONNECTION_OK) {
            if (Status made = connect(); !made) return made;
        }
        const QByteArray text = notice.toUtf8().left(kLongestNotice);
        const char* values[] = {kChannel, text.constData()};
        PGresult* sent = PQexecParams(connection_, "SELECT pg_notify($1, $2)", 2, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(sent) == PGRES_TUPLES_OK;
        PQclear(sent);
        if (!ok) return channelError(QStringLiteral("Cannot send a change notice"), connection_);
        return Status::ok();
    }

    Result<QStringList> receive() override {
        QStringList notices;
        if (PQstatus(connection_) != CONNECTION_OK || !PQconsumeInput(connection_)) {
            // Lost: listen again; what was sent meanwhile is not heard.
            if (Status made = connect(); !made) return made.error();
            return notices;
        }
        while (PGnotify* notify = PQnotifies(connection_)) {
            notices.append(QString::fromUtf8(notify->extra));
            PQfreemem(notify);
        }
        return notices;
    }

private:
    QString uri_;
    PGconn* connection_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<ChangeChannel>> openChangeChannel(const QString& uri) {
    auto channel = std::make_unique<PgChangeChannel>(uri);
    if (Status made = channel->connect(); !made) return made.error();
    return std::unique_ptr<ChangeChannel>(std::move(channel));
}

}  // namespace mnemora::engine
