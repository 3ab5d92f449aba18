#include "server/change_notice.h"

#include "base/protocol_texts.h"
#include "host/host_context.h"
#include "host/text.h"

namespace mnemora::server {

namespace {

// The pool a clause names ("from X", "IN X", "X"), or the current pool when it names none.
QString poolOfClause(const QString& clause, const MnemGadget& instance) {
    QString text = host::Trim(clause);
    for (const QLatin1String prefix : {QLatin1String("FROM "), QLatin1String("IN ")}) {
        if (text.startsWith(prefix, Qt::CaseInsensitive)) {
            text = host::Trim(text.mid(prefix.size()));
            break;
        }
    }
    return text.isEmpty() ? instance.state().Pools.MyDBName : text;
}

}  // namespace

QString currentPoolLocation(const MnemGadget& instance) {
    const std::shared_ptr<engine::Database>& pool = instance.state().Pools.MyDB;
    const std::shared_ptr<host::HostContext>& host = instance.apartment().host;
    if (!pool || !host) return {};
    Result<QString> where = host->resolve(pool->name());
    return where ? *where : QString();
}

void announceChange(const QString& word, const CommandCall& call, const store::Gadget& result,
                    ChangeListener* listener) {
    if (!listener) return;
    const MnemGadget& instance = call.instance;
    if (word == u"MEMORIZE") {
        // A stored gadget comes back with its identifier and an empty Status; MEMORIZE leaves
        // the pool it stored into current.
        if (result.Status.isEmpty() && result.ObjectID > 0)
            listener->changed(instance.state().Pools.MyDBName, QString::fromLatin1(kChangeStored), {result.ObjectID},
                              currentPoolLocation(instance));
    } else if (word == u"FORGETBYID") {
        if (result.Name == texts::kOk)
            listener->changed(instance.state().Pools.MyDBName, QString::fromLatin1(kChangeDeleted), {call.objectId},
                              currentPoolLocation(instance));
    } else if (word == u"FORGET") {
        if (result.Name == texts::kOk) {
            // The delete leaves the pool it deleted from current.
            listener->changed(poolOfClause(call.MNP2, instance), QString::fromLatin1(kChangeDeleted), {},
                              currentPoolLocation(instance));
        } else if (result.Name.endsWith(QLatin1String(" memories pool forgotten"))) {
            listener->changed(host::Trim(call.MNP1), QString::fromLatin1(kChangeForgotten), {}, QString());
        }
    }
}

}  // namespace mnemora::server
