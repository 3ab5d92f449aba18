// Bad input over the bus: calls that do not fit the type library, records whose arrays
// disagree with their counts, very large values, and clients that leave in the middle of a
// call. The server answers with errors or carries on; it never stops serving others.
#include "tests/automation/bus_test.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>

#include <memory>

namespace mnemora::testing {
namespace {

// The gadget interface named by every raw call below; calls built on it bypass the typed client,
// so their arguments reach the server exactly as listed.
const QString kInterface = QStringLiteral("io.mnemora.MnemGadget");

class RobustnessTest : public BusTest {};

TEST_F(RobustnessTest, CallsThatDoNotFitTheTypeLibraryGetErrors) {
    QDBusConnection connection = bus().connect();
    client::Session session(connection);
    client::MnemGadget& instance = create(session);
    const qint64 pid = bus().serverPid();
    // Builds each message by hand and blocks in call() until the reply or error message returns,
    // so argument lists the typed proxy would never produce reach the server.
    auto call = [&](const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
        QDBusMessage message = QDBusMessage::createMethodCall(instance.server(), path, interface, method);
        message.setArguments(args);
        return connection.call(message);
    };
    const QString path = instance.path();
    struct Case {
        const char* what;
        QDBusMessage reply;
    };
    // Every call runs while this array is built, in listed order, so all eight bad calls have hit
    // the server before the first check below.
    const Case cases[] = {
        {"MNIO without arguments", call(path, kInterface, "MNIO", {})},
        {"MNIO with numbers for records", call(path, kInterface, "MNIO", {"RECALL", "x", "y", 1, 2, 3})},
        {"MNIO with a struct of another shape",
         call(path, kInterface, "MNIO", {"RECALL", "x", "y", QVariant::fromValue(QVariantList{1, "a"}), 2, 3})},
        {"ASCIIFileRead without its flag", call(path, kInterface, "ASCIIFileRead", {"D:\\x", QVariantList()})},
        {"Advise with a text for a path", call(path, kInterface, "Advise", {"/not/a/path/type"})},
        {"a method the interface does not have", call(path, kInterface, "Explode", {})},
        {"an instance that does not exist",
         call("/io/mnemora/MnemoraGadget/MnemGadget/999", kInterface, "Release", {})},
        {"CreateInstance with an argument",
         call("/io/mnemora/MnemoraGadget", "io.mnemora.ClassFactory", "CreateInstance", {1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_FALSE(c.reply.errorName().isEmpty());
    }
    // After all eight bad calls the same instance still answers a well-formed MNIO, so none of
    // them broke its apartment.
    EXPECT_TRUE(instance.MNIO(QStringLiteral("FORGETBYID"), QStringLiteral("3")));
    EXPECT_EQ(bus().serverPid(), pid);
}

TEST_F(RobustnessTest, RecordsWhoseArraysDisagreeWithTheirCountsAreReadSafely) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    const Gadget good = gadget(QStringLiteral("g"), {{QStringLiteral("Shape"), QStringLiteral("Round")},
                                                     {QStringLiteral("Color"), QStringLiteral("Blue")}});
    struct Case {
        const char* what;
        std::function<void(Gadget&)> spoil;
        const char* color;  // what reading the property "Color" gives
    };
    // Each case spoils a copy of the two-property record in its own way; the third member is what
    // the server's checked read of Color yields. A huge count still finds Blue within the arrays,
    // while a count of 1 covers only Shape, the first property, so Color is not found though the
    // arrays hold it.
    const Case cases[] = {
        {"counts far beyond the arrays", [](Gadget& g) { g.TotalProperties = 2000000000; }, "Blue"},
        {"a negative count", [](Gadget& g) { g.TotalProperties = -5; }, "NOT FOUND"},
        {"names without values", [](Gadget& g) { g.ValueAlpha.clear(); }, "NOT FOUND"},
        {"values shorter than names", [](Gadget& g) { g.ValueAlpha.removeLast(); }, "NOT FOUND"},
        {"no arrays at all", [](Gadget& g) {
             // Default-constructed arrays are empty, but the good record's count is kept, so the
             // count claims properties that no array holds.
             Gadget bare;
             bare.TotalProperties = g.TotalProperties;
             g = bare;
         }, "NOT FOUND"},
        {"arrays longer than the count", [](Gadget& g) { g.TotalProperties = 1; }, "NOT FOUND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gadget spoiled = good;
        c.spoil(spoiled);
        Result<Gadget> result = instance.MNIO(QStringLiteral("MEMORIZE"), QString(), QString(), spoiled);
        ASSERT_TRUE(result) << why(result);
        EXPECT_EQ(result->Status, QLatin1String(c.color));
        EXPECT_EQ(result->TotalProperties, spoiled.TotalProperties) << "the record comes back as it was sent";
    }
}

TEST_F(RobustnessTest, LargeValuesCrossTheBus) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QString p1(4 * 1024 * 1024, u'x');
    QString p2;
    Gadget g1 = gadget(QStringLiteral("big"));
    g1.ValueAlpha = QStringList(100000, QStringLiteral("v"));
    Gadget g2, g3;
    // p1 and g1 go out and come back as in-out arguments; the checks below read the values
    // returned with the answer.
    Result<Gadget> result = instance.MNIO(QStringLiteral("DEBUGQXB"), p1, p2, g1, g2, g3);
    ASSERT_TRUE(result) << why(result);
    EXPECT_EQ(p1.size(), 4 * 1024 * 1024);
    EXPECT_EQ(g1.ValueAlpha.size(), 100000);

    QVariantList lines(200000, QStringLiteral("line"));
    ASSERT_EQ(instance.ASCIIFileWrite(QStringLiteral("D:\\many.txt"), lines, QString(), true).valueOr(QString()),
              QStringLiteral("OK"));
    QFile written(bus().driveD() + QStringLiteral("/many.txt"));
    // (200000 − 1) × 6 = 1199994 bytes: six bytes for each written line, one entry fewer than were
    // sent.
    EXPECT_EQ(written.size(), (200000 - 1) * 6);
}

// The same with a small largest message, so that answers beyond it are refused clearly.
class SmallMessagesTest : public BusTest {
protected:
    // Starts this fixture's server with a largest message of 1048576 bytes, one mebibyte, a
    // quarter of what the test above sent in one call.
    PrivateBus::Vars environment() const override {
        return {{QStringLiteral("MNEMORA_MAX_MESSAGE_BYTES"), QStringLiteral("1048576")}};
    }
};

TEST_F(SmallMessagesTest, AnAnswerBeyondTheLargestMessageIsRefusedWithAnError) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    // Two mebibytes of characters, double the limit; DEBUGQXB would echo them, so the answer
    // cannot fit and the call fails with the too-large error rather than a cut echo.
    Result<Gadget> echo = instance.MNIO(QStringLiteral("DEBUGQXB"), QString(2 * 1024 * 1024, u'x'));
    ASSERT_FALSE(echo);
    EXPECT_TRUE(client::isError(echo.error(), bus::errors::kTooLarge)) << why(echo);

    // A file too large to send back is not read to its end.
    QFile big(bus().driveD() + QStringLiteral("/big.txt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    const QByteArray line = QByteArray(1000, 'a') + "\r\n";
    for (int i = 0; i < 3000; ++i) big.write(line);
    big.close();
    QVariantList lines;
    // The read itself succeeds: the server stops filling lines and says "Out of memory" in its
    // text result instead of failing the call.
    Result<QString> read = instance.ASCIIFileRead(QStringLiteral("D:\\big.txt"), lines);
    ASSERT_TRUE(read) << why(read);
    EXPECT_EQ(*read, QStringLiteral("Out of memory"));
    // Fewer than 1000 of the 3000 lines came back, so reading stopped well before the file's end.
    EXPECT_LT(lines.size(), 1000);

    EXPECT_TRUE(instance.MNIO(QStringLiteral("FORGETBYID"), QStringLiteral("1")));
}

// An event sink that takes every call and never answers it.
class SilentSink : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.mnemora.MnemGadgetEvents")
public:
    int calls = 0;

public slots:
    // Counts the call and defers the reply without ever sending it, so the server's outgoing
    // RecallStatus stays pending; the returned false never reaches the bus.
    Q_SCRIPTABLE bool RecallStatus(int, int, bool) {
        ++calls;
        setDelayedReply(true);
        return false;
    }
};

TEST_F(RobustnessTest, AClientThatLeavesDuringAnEventTakesOnlyItsOwnApartment) {
    client::Session staying = newSession();
    client::MnemGadget& other = create(staying);
    auto silent = std::make_unique<SilentSink>();
    QString leavingName;
    {
        // Only the handle leaves scope here; the connection stays open until bus().disconnect(),
        // which needs the name kept below.
        QDBusConnection leaving = bus().connect();
        leavingName = leaving.name();
        const QString instance = rawInstance(leaving);
        ASSERT_TRUE(leaving.registerObject(QStringLiteral("/silent"), silent.get(), QDBusConnection::ExportScriptableSlots));
        QDBusMessage advise = QDBusMessage::createMethodCall(kServiceName, instance, kInterface, QStringLiteral("Advise"));
        advise << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/silent")));
        // Advise must be answered before the RECALL goes out, so the server already knows the
        // sink's path when it raises RecallStatus.
        ASSERT_EQ(leaving.call(advise).type(), QDBusMessage::ReplyMessage);
        QDBusMessage recall = QDBusMessage::createMethodCall(kServiceName, instance, kInterface, QStringLiteral("MNIO"));
        recall << QStringLiteral("RECALL") << QStringLiteral("x") << QString() << QVariant::fromValue(Gadget())
               << QVariant::fromValue(Gadget()) << QVariant::fromValue(Gadget());
        // send() does not wait: the answer to this RECALL can only come after RecallStatus
        // returns, which the sink never lets happen.
        leaving.send(recall);
    }
    while (silent->calls == 0) spin(10);  // the server now waits in RecallStatus
    // The sink goes before its connection: the bus library's thread that closes the
    // connection would otherwise call into the sink, handed over under the library's own
    // lock, which the thread sanitizer does not see (it reported that as a race).
    silent.reset();
    bus().disconnect(leavingName);

    EXPECT_TRUE(other.MNIO(QStringLiteral("FORGETBYID"), QStringLiteral("2")));
    ASSERT_TRUE(other.Release());
    // Returns once no server runs, so after the staying instance is released the apartment blocked
    // in the event call must have been let go too.
    bus().waitUntilNoServer();
}

}  // namespace
}  // namespace mnemora::testing

#include "robustness_test.moc"
