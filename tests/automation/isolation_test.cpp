// Clients do not stall one another: a call that waits on a sink that never answers delays
// only its own client. The waiting call starts from inside another client's event handler,
// which is exactly where that other client's call is suspended in the server; that call
// must still be answered while the waiting one goes on waiting. A long conversion goes on
// beside a client stuck on its silent sink and a client recalling. (A pool another program
// holds locked: locked_pool_test.)
#include "tests/automation/bus_test.h"

#include <QDBusContext>
#include <QDBusPendingCall>

#include <sqlite3.h>

#include <limits>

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

// Exports `sink` on `connection` and advises `instance` of it.
void adviseSilent(QDBusConnection& connection, const client::MnemGadget& instance, SilentSink& sink) {
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/silent"), &sink, QDBusConnection::ExportScriptableSlots));
    QDBusMessage advise = QDBusMessage::createMethodCall(instance.server(), instance.path(),
                                                         QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("Advise"));
    advise << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/silent")));
    ASSERT_EQ(connection.call(advise).type(), QDBusMessage::ReplyMessage);
}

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
    ASSERT_NO_FATAL_FAILURE(adviseSilent(silentConnection, silentClient, silent));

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
        stuck = silentConnection.asyncCall(recall, std::numeric_limits<int>::max());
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

class ConversionUnderLoadTest : public SilentSinkIsolationTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }

    // A woken instance on a connection of its own that has stored `name` into `pool` on D:.
    client::MnemGadget& wokenWith(client::Session& session, const QString& pool, const QString& name) {
        client::MnemGadget& instance = create(session);
        EXPECT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("LoadTest"))));
        QString mnp1, mnp2 = QStringLiteral("IN D:\\") + pool;
        Gadget g1 = gadget(name, {{QStringLiteral("P1"), QStringLiteral("1")}}), g2, g3;
        Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g1, g2, g3);
        EXPECT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
        return instance;
    }

    // Adds `count` objects of the older format (no property rows) to `pool` on D:, as an
    // older server left them; false on any failure.
    bool addLegacyObjects(const QString& pool, int count) {
        sqlite3* db = nullptr;
        const QByteArray path = (bus().driveD() + QLatin1Char('/') + pool).toUtf8();
        bool ok = sqlite3_open(path.constData(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        ok = ok && sqlite3_prepare_v2(db,
                                      "INSERT INTO Objects (Level, GAppName, Container, Type, Name, Tag) "
                                      "VALUES (1, 'OLD', 'Shelf', 'Part', 'Legacy ' || ?1, '')",
                                      -1, &insert, nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < count; ++i) {
            sqlite3_bind_int(insert, 1, i);
            ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
};

// A converts a pool of 50,000 older objects while B's RECALL waits on a sink that never
// answers and C recalls from another pool: C is answered all along, and A's conversion
// ends complete while B still waits.
TEST_F(ConversionUnderLoadTest, AConversionAndAStuckClientLeaveOthersServed) {
    constexpr int kObjects = 50000;
    client::Session convertSession = newSession();
    client::MnemGadget& converter = wokenWith(convertSession, QStringLiteral("LEGACY.MEM"), QStringLiteral("Seed"));
    ASSERT_TRUE(addLegacyObjects(QStringLiteral("LEGACY.MEM"), kObjects));
    client::Session recallSession = newSession();
    client::MnemGadget& recaller = wokenWith(recallSession, QStringLiteral("FREE.MEM"), QStringLiteral("Free"));

    // B: stuck in its RECALL's first event.
    QDBusConnection silentConnection = bus().connect();
    client::Session silentSession(silentConnection);
    client::MnemGadget& silentClient = wokenWith(silentSession, QStringLiteral("FREE.MEM"), QStringLiteral("Silent"));
    SilentSink silent;
    ASSERT_NO_FATAL_FAILURE(adviseSilent(silentConnection, silentClient, silent));
    QDBusMessage stuckRecall = QDBusMessage::createMethodCall(silentClient.server(), silentClient.path(),
                                                              QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("MNIO"));
    stuckRecall << QStringLiteral("RECALL") << QStringLiteral("NAMES WITH: P1") << QStringLiteral("from FREE.MEM")
                << QVariant::fromValue(Gadget{}) << QVariant::fromValue(Gadget{}) << QVariant::fromValue(Gadget{});
    QDBusPendingCall stuck = silentConnection.asyncCall(stuckRecall, std::numeric_limits<int>::max());
    while (silent.calls == 0) spin(10);

    // A: the conversion, without waiting for it.
    QDBusMessage convert = QDBusMessage::createMethodCall(converter.server(), converter.path(),
                                                          QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("MNIO"));
    convert << QStringLiteral("CONVERTLEGACY") << QStringLiteral("LEGACY.MEM") << QString()
            << QVariant::fromValue(Gadget{}) << QVariant::fromValue(Gadget{}) << QVariant::fromValue(Gadget{});
    QDBusPendingCall conversion = convertSession.bus().asyncCall(convert, std::numeric_limits<int>::max());

    // C: recalls for as long as the conversion runs, each answered.
    int recalledDuring = 0;
    while (!conversion.isFinished()) {
        Result<Gadget> found = recaller.MNIO(QStringLiteral("RECALL"), QStringLiteral("Free"), QStringLiteral("from FREE.MEM"));
        ASSERT_TRUE(found) << why(found);
        ASSERT_EQ(found->Name, QStringLiteral("Free"));
        ++recalledDuring;
    }
    EXPECT_GT(recalledDuring, 1) << "the recalling client was not served while the conversion ran";

    conversion.waitForFinished();
    ASSERT_EQ(conversion.reply().type(), QDBusMessage::ReplyMessage) << conversion.reply().errorMessage().toStdString();
    const Gadget status = qdbus_cast<Gadget>(conversion.reply().arguments().at(0));
    EXPECT_EQ(status.Name, QStringLiteral("Conversion Status"));
    EXPECT_FALSE(stuck.isFinished()) << "the stuck client was answered before its sink";

    // Every older object got its rows: a converted one is found by its Type property.
    Result<Gadget> last = recaller.MNIO(QStringLiteral("RECALL"), QStringLiteral("Legacy %1").arg(kObjects - 1),
                                        QStringLiteral("from LEGACY.MEM"));
    ASSERT_TRUE(last) << why(last);
    EXPECT_EQ(property(*last, QStringLiteral("Type")), QStringLiteral("Part"));
    EXPECT_EQ(property(*last, QStringLiteral("Container")), QStringLiteral("Shelf"));
}

}  // namespace
}  // namespace mnemora::testing

#include "isolation_test.moc"
