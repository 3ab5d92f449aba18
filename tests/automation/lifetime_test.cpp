// Apartments and lifetime over the bus: the end of one apartment after an instance's
// release, other connections unaffected, instances answering only their own connection,
// and the process leaving when no apartment is left and coming back through activation.
#include "tests/automation/bus_test.h"

#include "client/pending_call.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>

namespace mnemora::testing {
namespace {

// Builds an MNIO message by hand, so that a test can send it asynchronously or over a connection
// other than the instance's own; the second string and all three gadgets go empty.
QDBusMessage mnioCall(const client::MnemGadget& instance, const QString& word, const QString& p1 = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(instance.server(), instance.path(),
                                                       QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("MNIO"));
    call << word << p1 << QString() << QVariant::fromValue(Gadget()) << QVariant::fromValue(Gadget())
         << QVariant::fromValue(Gadget());
    return call;
}

// Runs the tests against the real server binary, whose apartments end and whose process exits as
// these tests expect.
class LifetimeTest : public BusTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }
};

TEST_F(LifetimeTest, ReleasingOneInstanceEndsItsApartmentAtTheNextMnioAfterAboutASecond) {
    QDBusConnection first = bus().connect();
    client::Session firstSession(first);
    client::Session otherSession = newSession();
    client::MnemGadget& released = create(firstSession);
    client::MnemGadget& sibling = create(firstSession);
    client::MnemGadget& other = create(otherSession);
    // The pid taken here is compared at the end to show that no new process was started.
    const qint64 pid = bus().serverPid();

    ASSERT_TRUE(released.Release());
    // A released instance is no longer exported, so the bus itself reports UnknownObject rather
    // than the server's ended-apartment error.
    Result<Gadget> gone = released.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().detail, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")) << why(gone);

    // Only MNIO looks at the apartment's termination.
    QVariantList lines;
    // The sibling shares the released instance's apartment, yet this call still succeeds because
    // only MNIO checks for termination.
    Result<QString> write = sibling.ASCIIFileWrite(QStringLiteral("D:\\sibling.txt"), lines, QStringLiteral("still here"));
    EXPECT_EQ(write.valueOr(QString()), QStringLiteral("OK"));

    QElapsedTimer timer;
    // The timer starts before the async MNIO, so the elapsed check below measures the pause from
    // the moment that call was sent.
    timer.start();
    QDBusPendingCall ending = first.asyncCall(mnioCall(sibling, QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS")));
    // The other connection's call is answered while the sibling's is still pending, which shows
    // that the pause holds back only its own apartment.
    Result<Gadget> meanwhile = other.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS"));
    EXPECT_TRUE(meanwhile) << why(meanwhile);
    EXPECT_FALSE(ending.isFinished()) << "the other apartment was served during the pause";

    Result<QDBusMessage> ended = client::awaitReply(ending);
    ASSERT_FALSE(ended);
    EXPECT_TRUE(client::isError(ended.error(), bus::errors::kApartmentEnded)) << why(ended);
    // The pause lasts about a second; 900 ms leaves room for timer slack.
    EXPECT_GE(timer.elapsed(), 900);

    // Once the apartment has ended, every later call on it fails, not just the first one.
    Result<Gadget> after = sibling.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS"));
    ASSERT_FALSE(after);
    EXPECT_TRUE(client::isError(after.error(), bus::errors::kApartmentEnded)) << why(after);
    Result<QString> read = sibling.ASCIIFileRead(QStringLiteral("D:\\sibling.txt"), lines);
    EXPECT_FALSE(read) << "no call of an ended apartment runs";

    EXPECT_TRUE(other.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS")));
    // The same connection starts afresh in a new apartment, in the same process.
    client::MnemGadget& fresh = create(firstSession);
    EXPECT_TRUE(fresh.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS")));
    EXPECT_TRUE(fresh.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS"))) << "not terminating";
    EXPECT_EQ(bus().serverPid(), pid);
}

TEST_F(LifetimeTest, TheProcessLeavesWithItsLastApartmentAndActivationBringsItBack) {
    QDBusConnection connection = bus().connect();
    client::Session session(connection);
    client::MnemGadget& first = create(session);
    const QString firstServer = bus().serverName();
    ASSERT_FALSE(firstServer.isEmpty());
    (void)bus().serverPid();

    ASSERT_TRUE(first.Release());
    // Blocks until the server process has gone, which only happens once its last apartment has
    // ended.
    bus().waitUntilNoServer();

    // Creating an instance activates a new server; its bus name must differ from the first one's.
    client::MnemGadget& second = create(session);
    EXPECT_TRUE(second.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS")));
    EXPECT_NE(second.server(), firstServer);
    EXPECT_EQ(bus().serverName(), second.server());
}

TEST_F(LifetimeTest, AConnectionThatGoesTakesOnlyItsOwnApartment) {
    client::Session staying = newSession();
    client::MnemGadget& kept = create(staying);
    QString leavingName;
    {
        QDBusConnection leaving = bus().connect();
        leavingName = leaving.name();
        // Both instances belong to this scoped connection, so they share one apartment that should
        // go when the connection goes.
        rawInstance(leaving);
        rawInstance(leaving);
    }
    (void)bus().serverPid();
    bus().disconnect(leavingName);
    // Gives the server time to notice the disconnect before the kept client is checked.
    spin(100);
    EXPECT_TRUE(kept.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS")));

    // Nothing of the gone connection keeps the process: it leaves with the last apartment.
    ASSERT_TRUE(kept.Release());
    // If the gone connection's apartment still held the process, this wait would not return.
    bus().waitUntilNoServer();
}

// The count a leak check reads from outside: apartments appear with their connections' first
// instance and are freed once those connections go.
TEST_F(LifetimeTest, TheApartmentCountFollowsTheConnections) {
    QDBusConnection control = bus().connect();
    // Reads the factory's Apartments property through Properties.Get; an error reply gives -1, so
    // the polling loop below keeps waiting.
    auto apartments = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall(kServiceName, QStringLiteral("/io/mnemora/MnemoraGadget"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("io.mnemora.ClassFactory") << QStringLiteral("Apartments");
        QDBusMessage reply = control.call(get);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).value<QDBusVariant>().variant().toInt()
                                                          : -1;
    };
    EXPECT_EQ(apartments(), 0) << "reading the count creates no apartment";
    client::Session staying = newSession();
    client::MnemGadget& kept = create(staying);
    QString leavingName;
    {
        QDBusConnection leaving = bus().connect();
        leavingName = leaving.name();
        rawInstance(leaving);
        rawInstance(leaving);
    }
    // Expect two: one for the kept session and one shared by the leaving connection's two
    // instances.
    EXPECT_EQ(apartments(), 2);
    bus().disconnect(leavingName);
    while (apartments() != 1) spin(20);
    EXPECT_TRUE(kept.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS")));
    ASSERT_TRUE(kept.Release());
    bus().waitUntilNoServer();
}

TEST_F(LifetimeTest, AnInstanceAnswersOnlyTheConnectionThatCreatedIt) {
    client::Session owner = newSession();
    client::MnemGadget& instance = create(owner);
    QDBusConnection stranger = bus().connect();
    // The stranger tries both MNIO and Release, and each is refused with kNotOwner.
    for (const QString& method : {QStringLiteral("MNIO"), QStringLiteral("Release")}) {
        SCOPED_TRACE(method.toStdString());
        QDBusMessage call = method == u"MNIO" ? mnioCall(instance, QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS"))
                                              : QDBusMessage::createMethodCall(instance.server(), instance.path(),
                                                                               QStringLiteral("io.mnemora.MnemGadget"), method);
        QDBusMessage reply = stranger.call(call);
        EXPECT_EQ(reply.errorName(), QLatin1String(bus::errors::kNotOwner));
    }
    // The owner is still served, which shows the stranger's Release did not take effect.
    EXPECT_TRUE(instance.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS")));
}

}  // namespace
}  // namespace mnemora::testing
