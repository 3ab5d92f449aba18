// Clients do not stall one another: a call that waits on a sink that never answers delays
// only its own client. The waiting call starts from inside another client's event handler,
// which is exactly where that other client's call is suspended in the server; that call
// must still be answered while the waiting one goes on waiting. (A pool another program
// holds locked: locked_pool_test.)
#include "tests/automation/bus_test.h"

#include <QDBusContext>
#include <QDBusPendingCall>


#include <chrono>
#include <future>
#include <thread>

namespace mnemora::testing {
namespace {

// An event sink that takes every event and never answers.
class SilentSink final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.mnemora.MnemGadgetEvents")
public:
    int calls = 0;

public slots:
    Q_SCRIPTABLE bool RecallStatus(int, int, bool) { return ignore(), false; }
    Q_SCRIPTABLE void Backtalk(const QString&) { ignore(); }
    Q_SCRIPTABLE mnemora::bus::Gadget Backtalk2(const mnemora::bus::Gadget&) { return ignore(), mnemora::bus::Gadget{}; }

private:
    void ignore() {
        ++calls;
        setDelayedReply(true);
    }
};

class SilentSinkIsolationTest : public BusTest {
protected:
    // Long enough that a client waiting behind the silent sink would be seen waiting.
    PrivateBus::Vars environment() const override {
        return {{QStringLiteral("MNEMORA_EVENT_TIMEOUT_MS"), QStringLiteral("120000")}};
    }
};

TEST_F(SilentSinkIsolationTest, AClientWhoseSinkNeverAnswersDelaysOnlyItself) {
    QDBusConnection silentConnection = bus().connect();
    client::Session silentSession(silentConnection);
    client::MnemGadget& silentClient = create(silentSession);
    SilentSink silent;
    ASSERT_TRUE(silentConnection.registerObject(QStringLiteral("/silent"), &silent, QDBusConnection::ExportScriptableSlots));
    QDBusMessage advise = QDBusMessage::createMethodCall(silentClient.server(), silentClient.path(),
                                                         QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("Advise"));
    advise << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/silent")));
    ASSERT_EQ(silentConnection.call(advise).type(), QDBusMessage::ReplyMessage);

    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QDBusPendingCall stuck = QDBusPendingCall::fromCompletedCall(QDBusMessage());
    bool started = false;
    client::EventSink sink;
    // While this client's RECALL waits on its own handler, the silent client's RECALL comes
    // in and waits on the sink that never answers.
    sink.RecallStatus = [&](qint32, qint32, bool&) {
        if (started) return;
        started = true;
        QDBusMessage recall = QDBusMessage::createMethodCall(silentClient.server(), silentClient.path(),
                                                             QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("MNIO"));
        recall << QStringLiteral("RECALL") << QStringLiteral("Widget") << QString() << QVariant::fromValue(Gadget{})
               << QVariant::fromValue(Gadget{}) << QVariant::fromValue(Gadget{});
        stuck = silentConnection.asyncCall(recall, -1);
        while (silent.calls == 0) spin(10);
    };
    ASSERT_TRUE(instance.Advise(sink));

    Result<Gadget> first = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(first) << why(first);
    EXPECT_EQ(first->Name, QStringLiteral("Stub RECALL"));
    ASSERT_TRUE(started);
    EXPECT_FALSE(stuck.isFinished()) << "this client's call was answered only once the silent client's call ended";

    // Its further calls are answered while the silent client still waits.
    for (int i = 0; i < 3; ++i) {
        Result<Gadget> again = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
        ASSERT_TRUE(again) << why(again);
    }
    EXPECT_FALSE(stuck.isFinished());
    EXPECT_EQ(silent.calls, 1) << "the silent client's call is still in its first event";
}

}  // namespace
}  // namespace mnemora::testing

#include "isolation_test.moc"
