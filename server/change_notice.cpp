#include "server/change_notice.h"

#include "base/protocol_texts.h"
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

void announceChange(const QString& word, const CommandCall& call, const store::Gadget& result,
                    ChangeListener* listener) {
    if (!listener) return;
    const MnemGadget& instance = call.instance;
    if (word == u"MEMORIZE") {
        // A stored gadget comes back with its identifier and an empty Status; MEMORIZE leaves
        // the pool it stored into current.
        if (result.Status.isEmpty() && result.ObjectID > 0)
            listener->changed(instance.state().Pools.MyDBName, QString::fromLatin1(kChangeStored), {result.ObjectID});
    } else if (word == u"FORGETBYID") {
        if (result.Name == texts::kOk)
            listener->changed(instance.state().Pools.MyDBName, QString::fromLatin1(kChangeDeleted), {call.objectId});
    } else if (word == u"FORGET") {
        if (result.Name == texts::kOk) {
            listener->changed(poolOfClause(call.MNP2, instance), QString::fromLatin1(kChangeDeleted), {});
        } else if (result.Name.endsWith(QLatin1String(" memories pool forgotten"))) {
            listener->changed(host::Trim(call.MNP1), QString::fromLatin1(kChangeForgotten), {});
        }
    }
}

}  // namespace mnemora::server
