// Echo: the round trip without work that the benchmarks use as the bus floor. It must give
// back exactly what was sent and keep the owner rule of every other instance method, so
// that it costs what a real call costs on the bus.
#include "automation/bus_errors.h"
#include "tests/automation/bus_test.h"

namespace mnemora::testing {
namespace {

class EchoTest : public BusTest {};

TEST_F(EchoTest, GivesBackTheTextUnchanged) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    for (const QString& text : {QString(), QStringLiteral("  blanks kept  "), QStringLiteral("Größe \u00e9\u4e2d"),
                                QString(70000, QLatin1Char('x'))}) {
        Result<QString> echoed = instance.Echo(text);
        ASSERT_TRUE(echoed) << why(echoed);
        EXPECT_EQ(*echoed, text);
    }
}

TEST_F(EchoTest, AnswersOnlyTheConnectionThatCreatedTheInstance) {
    client::Session owner = newSession();
    client::MnemGadget& instance = create(owner);
    QDBusConnection stranger = bus().connect();
    QDBusMessage call = QDBusMessage::createMethodCall(instance.server(), instance.path(),
                                                       QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("Echo"));
    call << QStringLiteral("hello");
    EXPECT_EQ(stranger.call(call).errorName(), QLatin1String(bus::errors::kNotOwner));
    Result<QString> echoed = instance.Echo(QStringLiteral("hello"));
    ASSERT_TRUE(echoed) << why(echoed);
    EXPECT_EQ(*echoed, QStringLiteral("hello"));
}

}  // namespace
}  // namespace mnemora::testing
