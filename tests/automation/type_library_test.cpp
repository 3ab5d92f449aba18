// The type library the server advertises must describe the records its marshaller reads and
// writes: a client generated from the introspection data sends exactly that signature.
#include "automation/bus_types.h"
#include "mnemora_version.h"
#include "tests/automation/bus_test.h"

#include <QDBusMetaType>
#include <QRegularExpression>

namespace mnemora::testing {
namespace {

class TypeLibraryTest : public BusTest {};

TEST_F(TypeLibraryTest, EveryRecordArgumentHasTheMarshalledSignature) {
    // Registers the marshalled types first; typeToSignature has no signature for a type the bus
    // layer does not know.
    bus::registerBusTypes();
    const QString marshalled =
        QString::fromLatin1(QDBusMetaType::typeToSignature(QMetaType::fromType<bus::Gadget>()));
    // The marshaller's signature must equal the published constant before the advertised ones are
    // compared with it.
    EXPECT_EQ(marshalled, QString::fromLatin1(bus::kGadgetSignature));

    client::Session session = newSession();
    const QString path = rawInstance(session.bus());
    // Asks the live server for the XML it advertises for one instance, which is what a generated
    // client would read.
    QDBusMessage reply = session.bus().call(QDBusMessage::createMethodCall(
        kServiceName, path, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString xml = reply.arguments().value(0).toString();

    int records = 0;
    // Any argument type starting with "(" is a struct, and every struct in the introspection data
    // must be the Gadget signature, whatever method carries it.
    static const QRegularExpression structArg(QStringLiteral("type=\"(\\([^\"]*\\))\""));
    for (const QRegularExpressionMatch& m : structArg.globalMatch(xml)) {
        ++records;
        EXPECT_EQ(m.captured(1), marshalled);
    }
    EXPECT_GE(records, 4);  // MNIO's G1, G2, G3 and its result at least
}

// Reads the factory's Version property through the standard Properties interface; the value
// arrives wrapped in a QDBusVariant, hence the unwrapping.
TEST_F(TypeLibraryTest, TheServerReportsTheVersionTheClientWasBuiltWith) {
    QDBusConnection connection = bus().connect();
    QDBusMessage get = QDBusMessage::createMethodCall(kServiceName, QStringLiteral("/io/mnemora/MnemoraGadget"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("io.mnemora.ClassFactory") << QStringLiteral("Version");
    QDBusMessage reply = connection.call(get);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant().toString(), QStringLiteral(MNEMORA_VERSION));
}

}  // namespace
}  // namespace mnemora::testing
