// Clients do not stall one another: a call that waits (on a sink that never answers, on a
// pool another program holds locked) delays only its own client. Each case starts the
// waiting call from inside another client's event handler, which is exactly where that
// other client's call is suspended in the server; that call must still be answered while
// the waiting one goes on waiting.
#include "tests/automation/bus_test.h"

#include <QDBusContext>
#include <QDBusPendingCall>

#include <sqlite3.h>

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

// A real server, with pools to lock.
class LockedPoolIsolationTest : public BusTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }

    client::MnemGadget& wokenWith(client::Session& session, const QString& pool) {
        client::MnemGadget& instance = create(session);
        EXPECT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("LockTest"))));
        QString mnp1, mnp2 = QStringLiteral("IN D:\\") + pool;
        Gadget first = gadget(QStringLiteral("First"), {{QStringLiteral("Colour"), QStringLiteral("Red")}}), g2, g3;
        Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, first, g2, g3);
        EXPECT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
        return instance;
    }
};

TEST_F(LockedPoolIsolationTest, AWriterWaitingOnALockedPoolDelaysOnlyItself) {
    client::Session writerSession = newSession();
    (void)wokenWith(writerSession, QStringLiteral("LOCKED.MEM"));
    client::Session readerSession = newSession();
    client::MnemGadget& reader = wokenWith(readerSession, QStringLiteral("FREE.MEM"));

    // Another program takes the write lock of the writer's pool.
    sqlite3* other = nullptr;
    const QByteArray path = (bus().driveD() + QStringLiteral("/LOCKED.MEM")).toUtf8();
    ASSERT_EQ(sqlite3_open(path.constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // While the reader's RECALL waits on its handler, the writer begins storing into the
    // locked pool (a blocking call, on a thread of its own) and meets the lock.
    QDBusConnection connection = bus().connect();
    std::future<QString> written;
    client::EventSink sink;
    sink.Backtalk2 = [&](Gadget&) {
        if (written.valid()) return;
        written = std::async(std::launch::async, [connection] {
            client::Session session(connection);
            Result<std::unique_ptr<client::MnemGadget>> instance = session.createInstance();
            if (!instance) return QStringLiteral("no instance");
            (void)(*instance)->MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("LockTest")));
            QString mnp1, mnp2 = QStringLiteral("IN D:\\LOCKED.MEM");
            Gadget second = gadget(QStringLiteral("Second"), {{QStringLiteral("Colour"), QStringLiteral("Blue")}}), g2, g3;
            Result<Gadget> stored = (*instance)->MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, second, g2, g3);
            if (!stored) return stored.error().description;
            return stored->Status.isEmpty() ? QStringLiteral("stored") : stored->Status;
        });
        spin(500);  // time for the writer to meet the lock
    };
    Result<quint32> cookie = reader.Advise(sink);
    ASSERT_TRUE(cookie) << why(cookie);

    Result<Gadget> found = reader.MNIO(QStringLiteral("RECALL"), QStringLiteral("First"), QStringLiteral("from FREE.MEM"));
    ASSERT_TRUE(found) << why(found);
    EXPECT_EQ(found->Name, QStringLiteral("First"));
    ASSERT_TRUE(written.valid());
    EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the reader was answered only once the writer had finished";

    // The reader also writes into its own pool while the writer waits.
    ASSERT_TRUE(reader.Unadvise(*cookie));
    QString mnp1, mnp2 = QStringLiteral("IN D:\\FREE.MEM");
    Gadget more = gadget(QStringLiteral("More"), {{QStringLiteral("Colour"), QStringLiteral("Green")}}), g2, g3;
    Result<Gadget> stored = reader.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, more, g2, g3);
    ASSERT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
    EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(written.get(), QStringLiteral("stored")) << "the write went through once the lock was gone";
}

}  // namespace
}  // namespace mnemora::testing

#include "isolation_test.moc"
