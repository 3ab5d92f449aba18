/*
 * Maps each database URI to one change channel and the socket notifier that wakes receive when
 * data arrives. send splits a change into tab-separated notices of at most 500 identifiers.
 * receive parses the notices, drops any that bear this process's tag, and hands the rest to the
 * announce callback. A channel that fails to open leaves an empty entry, and listening tries to
 * open it again on the next use.
 */
#include "automation/remote_changes.h"

#include "engine/database_location.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace mnemora::automation {

namespace {

Q_LOGGING_CATEGORY(lcRemote, "mnemora.automation.remote", QtInfoMsg)

// A notice: tag, pool (percent-encoded), change word and identifiers, separated by tabs.
constexpr QChar kField = u'\t';
// Identifiers per notice, well within the channel's longest notice.
constexpr qsizetype kIdsPerNotice = 500;

// The pool name is percent-encoded so that a tab inside it cannot add a field, and the identifiers
// are joined by commas. For example, ids 7 and 9 in pool "a b" give the fields tag, "a%20b",
// change and "7,9".
QString notice(const QString& tag, const QString& pool, const QString& change, const QList<std::int32_t>& ids,
               qsizetype from, qsizetype count) {
    QStringList numbers;
    for (qsizetype i = from; i < from + count; ++i) numbers.append(QString::number(ids[i]));
    return tag + kField + QString::fromLatin1(QUrl::toPercentEncoding(pool)) + kField + change + kField +
           numbers.join(u',');
}

}  // namespace

RemoteChanges::RemoteChanges(const QStringList& databaseUris, Announce announce)
    : tag_(QUuid::createUuid().toString(QUuid::WithoutBraces)), announce_(std::move(announce)) {
    // Once the server serves: a database slow to answer does not hold up its start.
    QTimer::singleShot(0, this, [this, databaseUris] {
        for (const QString& uri : databaseUris) (void)listening(uri);
    });
}

RemoteChanges::~RemoteChanges() = default;

RemoteChanges::Listening& RemoteChanges::listening(const QString& uri) {
    Listening& entry = channels_[uri];
    if (!entry.channel) {
        Result<std::unique_ptr<engine::ChangeChannel>> opened = engine::openChangeChannel(uri);
        if (!opened) {
            qCWarning(lcRemote) << "no change channel:" << opened.error().description;
            return entry;
        }
        entry.channel = std::move(*opened);
        watch(uri, entry);
    }
    return entry;
}

void RemoteChanges::watch(const QString& uri, Listening& entry) {
    const int socket = entry.channel ? entry.channel->socket() : -1;
    // The notifier is rebuilt only when the channel's socket number has changed; a channel with no
    // socket (-1) gets no notifier.
    if (entry.watch && entry.watch->socket() == socket) return;
    entry.watch.reset();
    if (socket < 0) return;
    entry.watch = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(entry.watch.get(), &QSocketNotifier::activated, this, [this, uri] { receive(uri); });
}

void RemoteChanges::send(const QString& where, const QString& pool, const QString& change,
                         const QList<std::int32_t>& ids) {
    if (!engine::isDatabaseUri(where)) return;
    Result<engine::DatabaseLocation> location = engine::parseDatabaseLocation(where);
    if (!location) return;
    Listening& entry = listening(location->uri);
    if (!entry.channel) return;
    // The from == 0 test sends one notice even for an empty id list; 1200 ids go out as notices of
    // 500, 500 and 200. The first failed send stops the rest.
    for (qsizetype from = 0; from == 0 || from < ids.size(); from += kIdsPerNotice) {
        const qsizetype count = std::min(kIdsPerNotice, ids.size() - from);
        if (Status sent = entry.channel->send(notice(tag_, pool, change, ids, from, count)); !sent) {
            qCWarning(lcRemote) << "change not sent to other servers:" << sent.description();
            break;
        }
    }
    watch(location->uri, entry);
}

void RemoteChanges::receive(const QString& uri) {
    Listening& entry = channels_[uri];
    if (!entry.channel) return;
    Result<QStringList> notices = entry.channel->receive();
    // The watch is refreshed before the result is checked, so a channel whose socket changed or
    // closed during receive is watched anew or no longer watched.
    watch(uri, entry);
    if (!notices) {
        qCWarning(lcRemote) << "change channel lost:" << notices.error().description;
        return;
    }
    for (const QString& text : *notices) {
        const QStringList fields = text.split(kField);
        // A notice with anything other than exactly four fields is skipped, as is this process's
        // own notice. An identifier that does not parse reads as 0.
        if (fields.size() != 4 || fields[0] == tag_) continue;
        QList<std::int32_t> ids;
        for (const QString& number : fields[3].split(u',', Qt::SkipEmptyParts)) ids.append(number.toInt());
        announce_(QUrl::fromPercentEncoding(fields[1].toLatin1()), fields[2], ids);
    }
}

}  // namespace mnemora::automation
