// MemoryObject: the plain interface io.mnemora.Memory1 at /io/mnemora/Memory. Each call runs
// the memory commands, as MNIO runs them, in the apartment of its `app` argument, whatever
// connection makes it, and maps the result record to plain D-Bus values. The object lives on
// the main thread; each call is answered from its application apartment's thread. It is also the
// process's change listener: every committed store or delete, through either interface and
// of every apartment, goes out as its Changed signal.
#pragma once

#include "automation/bus_types.h"
#include "automation/plain_types.h"
#include "server/change_listener.h"
#include "store/gadget.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace mnemora::automation {

class ServerProcess;
class AppApartments;
struct AppApartment;

inline constexpr char kMemoryPath[] = "/io/mnemora/Memory";

class MemoryObject final : public QObject, protected QDBusContext, public server::ChangeListener {
    Q_OBJECT
public:
    MemoryObject(ServerProcess& process, AppApartments& apps);
    ~MemoryObject() override;

    // io.mnemora.Memory1
    qint32 Memorize(const QString& app, const QString& pool, const QVariantMap& header,
                    const QList<bus::PlainProperty>& properties);
    QList<int> MemorizeMany(const QString& app, const QString& pool, const QList<bus::PlainGadget>& gadgets);
    QVariantMap Recall(const QString& app, const QString& query, const QString& pool);
    QVariantMap RecallById(const QString& app, qint32 id, const QString& pool);
    QString Forget(const QString& app, const QString& what, const QString& pool);
    QString ForgetById(const QString& app, qint32 id, const QString& pool);
    QStringList Select(const QString& app, const QString& sql, const QString& pool, uint maxRows,
                       QList<QVariantList>& rows);

    // ChangeListener
    void changed(const QString& pool, const QString& change, const QList<std::int32_t>& ids,
                 const QString& where) override;
    // A change another desktop's server committed to a shared pool. Main thread.
    void changedElsewhere(const QString& pool, const QString& change, const QList<std::int32_t>& ids);

Q_SIGNALS:
    void Changed(const QString& pool, const QString& change, const QList<int>& ids);

private:
    // What a call does in its application's apartment, on that apartment's thread: its reply.
    using AppWork = std::function<QDBusMessage(AppApartment& app, const QDBusMessage& call)>;
    // A command's result, or the error reply that answers the call instead.
    struct Ran {
        std::optional<store::Gadget> result;
        QDBusMessage refusal;
    };

    // Hands the call now served to `appName`'s apartment: `work` runs on its thread, which
    // sends the reply. Refusals that need no apartment are answered here. Main thread.
    void dispatch(const QString& appName, AppWork work);
    // On the apartment's thread: wakes it on its first call, checks the bounds, runs `work`.
    QDBusMessage serve(AppApartment& app, const QDBusMessage& call, const AppWork& work);
    // Runs one command word in `app`'s apartment.
    Ran run(AppApartment& app, const QDBusMessage& call, const QString& word, QString& mnp1, QString& mnp2,
            store::Gadget& g1);
    // Runs `word` with the clause texts given, and answers with `answer` of its result.
    void command(const QString& appName, const QString& word, QString mnp1, QString mnp2,
                 QDBusMessage (MemoryObject::*answer)(const QDBusMessage&, const store::Gadget&));
    // A recall's answer, or an error when its result reports a failure or is too large.
    QDBusMessage recalled(const QDBusMessage& call, const store::Gadget& result);
    QDBusMessage forgotten(const QDBusMessage& call, const store::Gadget& result);
    QDBusMessage memorizedMany(const QDBusMessage& call, AppApartment& app, const QString& pool,
                               std::vector<store::Gadget>& records);
    QDBusMessage selected(const QDBusMessage& call, AppApartment& app, const QString& sql, const QString& pool,
                          uint maxRows);
    QDBusMessage apartmentEnded(const QDBusMessage& call, AppApartment& app);

    ServerProcess& process_;
    AppApartments& apps_;
};

}  // namespace mnemora::automation
