// MemoryObject: the plain interface io.mnemora.Memory1 at /io/mnemora/Memory. Each call runs
// the memory commands, as MNIO runs them, in the apartment of its `app` argument, whatever
// connection makes it, and maps the result record to plain D-Bus values. It is also the
// process's change listener: every committed store or delete, through either interface and
// of every apartment, goes out as its Changed signal.
#pragma once

#include "automation/bus_types.h"
#include "automation/plain_types.h"
#include "server/change_listener.h"
#include "store/gadget.h"

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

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
    void changed(const QString& pool, const QString& change, const QList<std::int32_t>& ids) override;

Q_SIGNALS:
    void Changed(const QString& pool, const QString& change, const QList<int>& ids);

private:
    friend class AppCall;
    // The apartment that serves `app`, or null with the error answered.
    AppApartment* enter(const QString& app);
    // Runs one command word in `app`'s apartment; the result, or nullopt with the error answered.
    std::optional<store::Gadget> run(AppApartment& app, const QString& word, QString& mnp1, QString& mnp2,
                                     store::Gadget& g1);
    // Runs `word` in `appName`'s apartment with the clause texts given; nothing when the call
    // was refused (its error reply is sent).
    std::optional<store::Gadget> command(const QString& appName, const QString& word, QString mnp1, QString mnp2);
    // A recall's answer, or an error when its result reports a failure or is too large.
    QVariantMap recalled(const std::optional<store::Gadget>& result);
    QString forgotten(const std::optional<store::Gadget>& result);
    void apartmentEnded(AppApartment& app);

    ServerProcess& process_;
    AppApartments& apps_;
};

}  // namespace mnemora::automation
