// The recordset of a "SELECT " result over the bus: walking it, reading its rows and NULLs,
// the engine's failures, closing it, and who may use it for how long.
#include "tests/automation/bus_test.h"

#include <QDBusMessage>

namespace mnemora::testing {
namespace {

// Uses BusTest as it stands.
class RecordsetTest : public BusTest {};

// ORDER BY Name fixes the row order, which the checks by index below rely on.
const QString kSelect = QStringLiteral("SELECT Name, Tag FROM Objects ORDER BY Name");

TEST_F(RecordsetTest, ASelectResultCarriesARecordsetTheClientWalks) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QString seenInEvent;
    client::EventSink sink;
    // The Backtalk2 handler records the recordset path it receives, so it can be compared with the
    // one the call returns.
    sink.Backtalk2 = [&](Gadget& bt) { seenInEvent = bt.RS.path(); };
    ASSERT_TRUE(instance.Advise(sink));

    Result<Gadget> result = instance.MNIO(QStringLiteral("RECALL"), kSelect);
    ASSERT_TRUE(result) << why(result);
    ASSERT_TRUE(result->hasRecordset());
    EXPECT_EQ(seenInEvent, result->RS.path()) << "the handler saw the same recordset";
    Result<std::unique_ptr<client::Recordset>> opened = instance.openRecordset(*result);
    ASSERT_TRUE(opened) << why(opened);
    client::Recordset& rs = **opened;

    EXPECT_EQ(rs.fieldNames().valueOr({}), QStringList({QStringLiteral("Name"), QStringLiteral("Tag")}));
    // With valueOr(true), a failed eof call counts as at the end, so the check fails.
    EXPECT_FALSE(rs.eof().valueOr(true));
    Result<QVariantList> first = rs.values();
    ASSERT_TRUE(first) << why(first);
    EXPECT_EQ(first->value(0).toString(), QStringLiteral("Alpha"));
    EXPECT_FALSE(first->value(1).isValid()) << "a NULL comes back as an invalid value";

    // After moving past Alpha, getRows(10) asks for up to ten rows and gets the remaining two,
    // which leaves the recordset at its end.
    ASSERT_TRUE(rs.moveNext());
    Result<bus::Rows> rest = rs.getRows(10);
    ASSERT_TRUE(rest) << why(rest);
    ASSERT_EQ(rest->size(), 2);
    EXPECT_EQ(rest->at(0).value(0).toString(), QStringLiteral("Beta"));
    EXPECT_EQ(rest->at(1).value(0).toString(), QStringLiteral("Gamma"));
    EXPECT_TRUE(rs.eof().valueOr(false));
    EXPECT_EQ(rs.recordCount().valueOr(-1), 3);

    // Moving past the end fails with kFailed and carries a description and the number 3021.
    Status pastEnd = rs.moveNext();
    ASSERT_FALSE(pastEnd);
    EXPECT_TRUE(client::isError(pastEnd.error(), bus::errors::kFailed)) << why(pastEnd);
    EXPECT_EQ(pastEnd.description(), QStringLiteral("No current record."));
    EXPECT_EQ(pastEnd.number(), 3021);

    ASSERT_TRUE(rs.moveFirst());
    // After close the recordset's object is gone from the bus, so the next call fails with
    // UnknownObject.
    EXPECT_TRUE(rs.close());
    Result<bool> closed = rs.eof();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().detail, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));

    // A result without rows carries none.
    Result<Gadget> plain = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->hasRecordset());
    EXPECT_FALSE(instance.openRecordset(*plain));
}

TEST_F(RecordsetTest, OnlyTheOwnerUsesARecordsetAndItEndsWithItsInstance) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    Result<Gadget> result = instance.MNIO(QStringLiteral("RECALL"), kSelect);
    ASSERT_TRUE(result && result->hasRecordset()) << why(result);

    // A separate connection that does not own the recordset is refused with NotOwner.
    QDBusConnection stranger = bus().connect();
    QDBusMessage reply = stranger.call(QDBusMessage::createMethodCall(
        instance.server(), result->RS.path(), QStringLiteral("io.mnemora.Recordset"), QStringLiteral("FieldNames")));
    EXPECT_EQ(reply.errorName(), QLatin1String(bus::errors::kNotOwner));

    // A record sent back with the recordset's path carries the same recordset.
    Result<Gadget> echoed = instance.MNIO(QStringLiteral("MEMORIZE"), QString(), QString(), *result);
    ASSERT_TRUE(echoed) << why(echoed);
    EXPECT_EQ(echoed->RS.path(), result->RS.path());

    // keeper is created before Release so the apartment survives. The recordset still ends with
    // the instance that made it, so its calls fail with UnknownObject.
    client::MnemGadget& keeper = create(session);  // the apartment stays; only the instance goes
    ASSERT_TRUE(instance.Release());
    Result<std::unique_ptr<client::Recordset>> opened = keeper.openRecordset(*result);
    ASSERT_TRUE(opened);
    Result<QStringList> names = (*opened)->fieldNames();
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().detail, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
}

}  // namespace
}  // namespace mnemora::testing
