// The plain interface io.mnemora.Memory1 on the real server: one-shot tools store and
// recall through separate connections, a batch is stored whole or not at all, every change
// reaches a listener on another connection (MNIO's too), bad input is refused by name, and
// the applications' apartments stay within the server's bound.
#include "automation/bus_errors.h"
#include "automation/plain_types.h"
#include "tests/automation/bus_test.h"
#include "tests/automation/changed_listener.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QProcess>

#include <sqlite3.h>

namespace mnemora::testing {
namespace {

// Object path and interface that every call below addresses.
const QString kPath = QStringLiteral("/io/mnemora/Memory");
const QString kInterface = QStringLiteral("io.mnemora.Memory1");
// Pool text given to Memorize and MemorizeMany. Later calls select the same pool by the text "from
// ONE.MEM".
const QString kPool = QStringLiteral("IN D:\\ONE.MEM");

// Runs the real server (MNEMORA_SERVER_PATH) behind BusTest's bus and talks to it through raw
// D-Bus messages or the busctl tool, not the client library.
class PlainInterfaceTest : public BusTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }
    // The plain types must be registered before any test puts PlainProperties, PlainGadgets or
    // Rows into a QVariant or streams them out of a QDBusArgument.
    void SetUp() override {
        BusTest::SetUp();
        bus::registerPlainTypes();
    }

    // Sends the arguments in the given order to kPath/kInterface of the service and blocks. The
    // answer is either a ReplyMessage or an ErrorMessage, and each test checks which by type.
    static QDBusMessage call(QDBusConnection connection, const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kServiceName, kPath, kInterface, method);
        message.setArguments(arguments);
        // Waits for the answer however loaded the machine is (a batch of 10,000 gadgets takes
        // seconds); a server that never answers still ends the test with the bus's own limit.
        return connection.call(message, QDBus::Block, 600000);
    }
    // Keeps the order and repeats of the pairs, so {{"Colour","Red"},{"Colour","Blue"}} stays two
    // entries. An empty list gives an empty array.
    static QVariant properties(const std::vector<std::pair<QString, QString>>& list) {
        bus::PlainProperties properties;
        for (const auto& [name, value] : list) properties.append({name, value});
        return QVariant::fromValue(properties);
    }
    // A header map holding only Name, the smallest header the tests store.
    static QVariantMap header(const QString& name) { return {{QStringLiteral("Name"), name}}; }
    // Joins error name and message as "name: message" for assertion output. On a normal reply both
    // parts are empty.
    static std::string text(const QDBusMessage& reply) {
        return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
    }
    // The Properties of a Recall result as (name, value) pairs.
    static std::vector<std::pair<QString, QString>> propertiesOf(const QVariantMap& result) {
        // Properties arrives nested as a QDBusArgument, not a decoded list, so it is streamed into
        // RecalledProperties before being flattened to pairs.
        bus::RecalledProperties list;
        result.value(QStringLiteral("Properties")).value<QDBusArgument>() >> list;
        std::vector<std::pair<QString, QString>> pairs;
        for (const bus::RecalledProperty& p : list) pairs.emplace_back(p.name, p.value);
        return pairs;
    }
    // The numbers in the first row of `sql` on the application App's trace file.
    std::vector<int> traceNumbers(const char* sql) {
        std::vector<int> numbers;
        sqlite3* trace = nullptr;
        const QByteArray file = (bus().folder() + QStringLiteral("/app/TRACE.QXB")).toUtf8();
        sqlite3_stmt* query = nullptr;
        if (sqlite3_open_v2(file.constData(), &trace, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(trace, sql, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(query); ++i) numbers.push_back(sqlite3_column_int(query, i));
        }
        // These run on every path: both accept a null handle, and sqlite3_open_v2 can leave a
        // handle even when it fails, which must still be closed.
        sqlite3_finalize(query);
        sqlite3_close(trace);
        return numbers;
    }
    // The first argument of a Recall reply is an a{sv} that arrives as a QDBusArgument. Nested
    // values such as Properties stay QDBusArgument after this step and need propertiesOf.
    static QVariantMap resultOf(const QDBusMessage& reply) {
        QVariantMap map;
        reply.arguments().value(0).value<QDBusArgument>() >> map;
        return map;
    }

    // Runs busctl on the private bus as a user runs it on the session bus.
    QString busctl(const QStringList& arguments) {
        QProcess process;
        // The client environment points DBUS_SESSION_BUS_ADDRESS at the private bus, so busctl
        // --user reaches it and not the desktop's bus.
        process.setProcessEnvironment(bus().clientEnvironment());
        // Merging stderr into the output makes a failed call's error text part of the returned
        // string, which the checks below search.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--user")} + arguments);
        process.waitForFinished(-1);
        return QString::fromUtf8(process.readAll()).trimmed();
    }
};

TEST_F(PlainInterfaceTest, OneShotBusctlCallsStoreAndRecall) {
    // busctl's argument form for signature ssa{sv}a(ss): application, pool, the header count 2,
    // then key, type and value for each entry, then the property count 2, then name and value for
    // each pair.
    const QString stored = busctl({"call", kServiceName, kPath, kInterface, "Memorize", "ssa{sv}a(ss)", "Shell",
                                   "IN D:\\ONE.MEM", "2", "Name", "s", "Widget", "Type", "s", "Thing", "2", "Colour",
                                   "Red", "Size", "12"});
    // busctl prints a reply as its signature and value, so an id of 5 reads "i 5". The text after
    // "i " is reused verbatim as the id below.
    ASSERT_TRUE(stored.startsWith(QLatin1String("i "))) << stored.toStdString();
    const QString id = stored.mid(2);
    EXPECT_GT(id.toInt(), 0);

    // --json=short makes the reply JSON, so each check below looks for a JSON fragment. The third
    // argument, left empty, names no pool.
    const QString recalled =
        busctl({"--json=short", "call", kServiceName, kPath, kInterface, "Recall", "sss", "Shell", "Widget", ""});
    EXPECT_TRUE(recalled.contains(QLatin1String("\"Widget\""))) << recalled.toStdString();
    // Each recalled property is an array of name, value and a third numeric field. Only the start
    // of that third field is matched.
    EXPECT_TRUE(recalled.contains(QLatin1String("[\"Colour\",\"Red\",0"))) << recalled.toStdString();
    EXPECT_TRUE(recalled.contains(QLatin1String("[\"Size\",\"12\",1.2"))) << recalled.toStdString();
    EXPECT_TRUE(recalled.contains(QLatin1String("\"ObjectID\":{\"type\":\"i\",\"data\":") + id)) << recalled.toStdString();

    // The pool is chosen by the text "from ONE.MEM", the same form the typed calls use.
    const QString byId = busctl({"call", kServiceName, kPath, kInterface, "RecallById", "sis", "Shell", id, "from ONE.MEM"});
    EXPECT_TRUE(byId.contains(QLatin1String("\"Widget\""))) << byId.toStdString();
    // ForgetById answers the string "OK", which busctl prints as s "OK".
    EXPECT_EQ(busctl({"call", kServiceName, kPath, kInterface, "ForgetById", "sis", "Shell", id, "from ONE.MEM"}),
              QStringLiteral("s \"OK\""));
    const QString gone = busctl({"call", kServiceName, kPath, kInterface, "Recall", "sss", "Shell", "Widget", ""});
    // The error is part of the output because busctl's stderr is merged into it.
    EXPECT_TRUE(gone.contains(QLatin1String("NOT FOUND"))) << gone.toStdString();
}

TEST_F(PlainInterfaceTest, ResultsComeBackAsPlainValues) {
    QDBusConnection connection = bus().connect();
    // Level is sent as qint32 so its variant carries the D-Bus type i. The second Colour checks
    // that a repeated name survives the round trip.
    QDBusMessage stored = call(connection, QStringLiteral("Memorize"),
                               {QStringLiteral("App"), kPool,
                                QVariantMap{{QStringLiteral("Name"), QStringLiteral("Widget")},
                                            {QStringLiteral("Type"), QStringLiteral("Thing")},
                                            {QStringLiteral("Level"), QVariant::fromValue<qint32>(3)}},
                                properties({{"Colour", "Red"}, {"Colour", "Blue"}, {"Size", "12.5"}})});
    ASSERT_EQ(stored.type(), QDBusMessage::ReplyMessage) << text(stored);
    // Memorize answers a single int32, the new ObjectID.
    const qint32 id = stored.arguments().value(0).toInt();

    QDBusMessage reply = call(connection, QStringLiteral("RecallById"), {QStringLiteral("App"), id, QStringLiteral("from ONE.MEM")});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << text(reply);
    const QVariantMap result = resultOf(reply);
    EXPECT_EQ(result.value(QStringLiteral("Name")).toString(), QStringLiteral("Widget"));
    EXPECT_EQ(result.value(QStringLiteral("ObjectID")).toInt(), id);
    EXPECT_EQ(result.value(QStringLiteral("Level")).toInt(), 3);
    EXPECT_EQ(result.value(QStringLiteral("Type")).toString(), QStringLiteral("Thing"));
    const std::vector<std::pair<QString, QString>> expected = {
        {"Colour", "Red"}, {"Colour", "Blue"}, {"Size", "12.5"}};
    EXPECT_EQ(propertiesOf(result), expected) << "in order, repeated names kept";

    // The third argument selects the pool in the same "from" form. The last argument is sent as an
    // unsigned int.
    QDBusMessage select = call(connection, QStringLiteral("Select"),
                               {QStringLiteral("App"), QStringLiteral("SELECT Name, ObjectID FROM Objects WHERE Name = 'Widget'"),
                                QStringLiteral("from ONE.MEM"), 10u});
    ASSERT_EQ(select.type(), QDBusMessage::ReplyMessage) << text(select);
    // The first reply argument holds the column names. The second holds the rows, each row a list
    // of values in column order.
    EXPECT_EQ(select.arguments().value(0).toStringList(), QStringList({"Name", "ObjectID"}));
    bus::Rows rows;
    select.arguments().value(1).value<QDBusArgument>() >> rows;
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(0).toString(), QStringLiteral("Widget"));
}

TEST_F(PlainInterfaceTest, ABatchIsStoredWholeOrNotAtAll) {
    QDBusConnection connection = bus().connect();
    // Builds count gadgets named G0 onwards, each with a property N holding its index. The gadget
    // at index bad gets a 300-character name, and bad = -1 makes every gadget valid.
    auto batch = [](int count, int bad) {
        bus::PlainGadgets gadgets;
        for (int i = 0; i < count; ++i) {
            // A Name longer than the pool's column cannot be stored.
            const QString name = i == bad ? QString(300, u'x') : QStringLiteral("G%1").arg(i);
            gadgets.append({{{QStringLiteral("Name"), name}}, {{QStringLiteral("N"), QString::number(i)}}});
        }
        return QVariant::fromValue(gadgets);
    };
    // The bad gadget sits at index 7777, so 7777 valid gadgets come before it, and none of them
    // may remain afterwards.
    QDBusMessage failed = call(connection, QStringLiteral("MemorizeMany"), {QStringLiteral("App"), kPool, batch(10000, 7777)});
    ASSERT_EQ(failed.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(failed.errorName(), QString::fromLatin1(bus::errors::kFailed));
    // The message begins with the zero-based index of the gadget that failed.
    EXPECT_TRUE(failed.errorMessage().startsWith(QLatin1String("Gadget 7777 "))) << text(failed);
    EXPECT_EQ(failed.arguments().size(), 1);
    // The batch's trace was saved once, with only its newest entries and a note of the rest.
    const std::vector<int> saves = traceNumbers(
        "SELECT MAX(n), SUM(left_out) FROM (SELECT COUNT(*) AS n, "
        "SUM(Property LIKE '%MemorizeMany' AND ValueAlpha LIKE '%left out') AS left_out FROM Props GROUP BY ObjectID)");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_LT(saves[0], 2500) << "entries in the largest saved trace";
    EXPECT_EQ(saves[1], 1);
    // The first gadget, the last one before the bad gadget, and the last of the batch: none of
    // them was stored.
    for (const char* name : {"G0", "G7776", "G9999"}) {
        QDBusMessage none = call(connection, QStringLiteral("Recall"), {QStringLiteral("App"), QString::fromLatin1(name), QString()});
        EXPECT_EQ(none.errorName(), QString::fromLatin1(bus::errors::kNotFound)) << name << " " << text(none);
    }

    // With bad = -1 all three are stored. The reply's int32 array lists the ids in gadget order,
    // so ids[2] belongs to G2.
    QDBusMessage stored = call(connection, QStringLiteral("MemorizeMany"), {QStringLiteral("App"), kPool, batch(3, -1)});
    ASSERT_EQ(stored.type(), QDBusMessage::ReplyMessage) << text(stored);
    QList<qint32> ids;
    stored.arguments().value(0).value<QDBusArgument>() >> ids;
    ASSERT_EQ(ids.size(), 3);
    QDBusMessage found = call(connection, QStringLiteral("Recall"), {QStringLiteral("App"), QStringLiteral("G2"), QString()});
    ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage) << text(found);
    EXPECT_EQ(resultOf(found).value(QStringLiteral("ObjectID")).toInt(), ids[2]);
    // A long batch that succeeds keeps the trace of its last gadgets, and says how many
    // entries before them it left out.
    QDBusMessage longBatch = call(connection, QStringLiteral("MemorizeMany"), {QStringLiteral("App"), kPool, batch(1200, -1)});
    ASSERT_EQ(longBatch.type(), QDBusMessage::ReplyMessage) << text(longBatch);
    // On the newest object in the trace file, this counts entries for G1199, entries for G0, and
    // notes naming the 1,200-gadget batch.
    const std::vector<int> newest = traceNumbers(
        "SELECT SUM(ValueAlpha LIKE 'Name: G1199 /%'), SUM(ValueAlpha LIKE 'Name: G0 /%'), "
        "SUM(ValueAlpha LIKE '% earlier trace entries of this batch of 1200 gadgets left out') "
        "FROM Props WHERE ObjectID = (SELECT MAX(ObjectID) FROM Objects)");
    EXPECT_EQ(newest, std::vector<int>({1, 0, 1})) << "the last gadget's entry, the first one's, the note";
    // The pool the failed batch created stayed catalogued: an application woken afterwards,
    // which reads the catalogue from disk, finds the gadgets stored in it later.
    QDBusMessage elsewhere = call(connection, QStringLiteral("Recall"), {QStringLiteral("Other"), QStringLiteral("G2"), QString()});
    ASSERT_EQ(elsewhere.type(), QDBusMessage::ReplyMessage) << text(elsewhere);
    EXPECT_EQ(resultOf(elsewhere).value(QStringLiteral("ObjectID")).toInt(), ids[2]);
}

TEST_F(PlainInterfaceTest, AnApplicationSeesAPoolAnotherOneMadeAfterItWokeUp) {
    QDBusConnection connection = bus().connect();
    // Reader wakes up here, before LATER.MEM exists, and does not find Late.
    QDBusMessage before = call(connection, QStringLiteral("Recall"), {QStringLiteral("Reader"), QStringLiteral("Late"), QString()});
    ASSERT_EQ(before.errorName(), QString::fromLatin1(bus::errors::kNotFound)) << text(before);
    QDBusMessage stored = call(connection, QStringLiteral("Memorize"),
                               {QStringLiteral("Writer"), QStringLiteral("IN D:\\LATER.MEM"), header(QStringLiteral("Late")),
                                properties({{"N", "1"}})});
    ASSERT_EQ(stored.type(), QDBusMessage::ReplyMessage) << text(stored);
    // The same Reader now finds Late in the pool that Writer created after Reader woke up, under
    // the id Writer was given.
    QDBusMessage after = call(connection, QStringLiteral("Recall"), {QStringLiteral("Reader"), QStringLiteral("Late"), QString()});
    ASSERT_EQ(after.type(), QDBusMessage::ReplyMessage) << text(after);
    EXPECT_EQ(resultOf(after).value(QStringLiteral("ObjectID")).toInt(), stored.arguments().value(0).toInt());
}

TEST_F(PlainInterfaceTest, EveryChangeReachesAListenerOnAnotherConnection) {
    // The listener sits on a connection of its own, separate from every caller below.
    ChangedListener listener(bus().connect());
    // Through MNIO, by a client of its own.
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    // WAKEUP with the gadget MnioApp comes first and names the application under which the later
    // MEMORIZE runs.
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("MnioApp"))));
    // mnp1 stays empty and mnp2 carries the pool text. Both are passed by reference to MNIO.
    QString mnp1, mnp2 = kPool;
    Gadget widget = gadget(QStringLiteral("Widget"), {{QStringLiteral("Colour"), QStringLiteral("Red")}});
    Gadget g2, g3;
    Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, widget, g2, g3);
    // Success here is a result whose Status is empty.
    ASSERT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
    // The changes are read by position in arrival order: the MNIO store is the first.
    const QList<ChangedListener::Change>& first = listener.waitFor(1);
    EXPECT_EQ(first[0].change, QStringLiteral("stored"));
    EXPECT_EQ(first[0].ids, QList<qint32>{stored->ObjectID});
    // Only the file name is checked, ignoring case, not the full pool text.
    EXPECT_TRUE(first[0].pool.contains(QLatin1String("ONE.MEM"), Qt::CaseInsensitive)) << first[0].pool.toStdString();

    // Through the plain interface: a batch goes out once committed, then a delete.
    QDBusConnection other = bus().connect();
    // Two gadgets with only a Name header and no properties.
    bus::PlainGadgets gadgets{{header(QStringLiteral("A")), {}}, {header(QStringLiteral("B")), {}}};
    QDBusMessage many = call(other, QStringLiteral("MemorizeMany"), {QStringLiteral("App"), kPool, QVariant::fromValue(gadgets)});
    ASSERT_EQ(many.type(), QDBusMessage::ReplyMessage) << text(many);
    QList<qint32> ids;
    many.arguments().value(0).value<QDBusArgument>() >> ids;
    QDBusMessage forgot = call(other, QStringLiteral("ForgetById"), {QStringLiteral("App"), ids[0], QStringLiteral("from ONE.MEM")});
    ASSERT_EQ(forgot.type(), QDBusMessage::ReplyMessage) << text(forgot);
    // The batch gives a single "stored" change with all its ids, not one per gadget, so three
    // changes cover the MNIO store, the batch and the delete.
    const QList<ChangedListener::Change>& all = listener.waitFor(3);
    EXPECT_EQ(all[1].change, QStringLiteral("stored"));
    EXPECT_EQ(all[1].ids, ids);
    EXPECT_EQ(all[2].change, QStringLiteral("deleted"));
    EXPECT_EQ(all[2].ids, QList<qint32>{ids[0]});
}

TEST_F(PlainInterfaceTest, BadInputIsRefusedAndNamed) {
    QDBusConnection connection = bus().connect();
    const QString invalid = QString::fromLatin1(bus::errors::kInvalidArgument);
    // An empty property list, for cases where only the header matters.
    const QVariant none = properties({});
    // Each case carries a label, the method, its arguments, the expected error name, and a text
    // the error message must contain, such as the offending key or a gadget's or property's index.
    const struct {
        const char* name;
        QString method;
        QVariantList arguments;
        QString error;
        const char* named;  // a text the message must contain
    } cases[] = {
        {"wrong type", "Memorize", {"App", kPool, QVariantMap{{"Name", 7}}, none}, invalid, "\"Name\""},
        {"unknown key", "Memorize", {"App", kPool, QVariantMap{{"Name", "W"}, {"Colour", "Red"}}, none}, invalid, "\"Colour\""},
        {"level out of range", "Memorize", {"App", kPool, QVariantMap{{"Level", 70000}}, none}, invalid, "\"Level\""},
        {"level not a number", "Memorize", {"App", kPool, QVariantMap{{"Level", "high"}}, none}, invalid, "\"Level\""},
        {"empty property name", "Memorize", {"App", kPool, header("W"), properties({{"A", "1"}, {"", "2"}})}, invalid, "Property 1"},
        {"empty app", "Memorize", {"", kPool, header("W"), none}, invalid, "(app)"},
        {"bad gadget in a batch", "MemorizeMany",
         {"App", kPool, QVariant::fromValue(bus::PlainGadgets{{header("A"), {}}, {{{"Nmae", "B"}}, {}}})}, invalid,
         "Gadget 1: Unknown header key \"Nmae\""},
        {"not a query", "Select", {"App", "DELETE FROM Objects", "", 0u}, invalid, "SELECT"},
        {"unknown pool", "Recall", {"App", "Widget", "from NOWHERE.MEM"}, QString::fromLatin1(bus::errors::kNotFound), "NOT FOUND"},
        {"unknown name", "Recall", {"App", "Nothing Here", ""}, QString::fromLatin1(bus::errors::kNotFound), "NOT FOUND"},
        {"unknown id", "RecallById", {"App", 4242, ""}, QString::fromLatin1(bus::errors::kNotFound), "4242"},
    };
    // SCOPED_TRACE adds the case label to every failure inside this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDBusMessage reply = call(connection, c.method, c.arguments);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), c.error) << text(reply);
        EXPECT_TRUE(reply.errorMessage().contains(QLatin1String(c.named))) << text(reply);
        EXPECT_EQ(reply.arguments().size(), 1) << "one string, as every binding expects";
    }
    // Several refused cases carried the name W. Not finding it shows that none of them stored
    // anything.
    QDBusMessage nothing = call(connection, QStringLiteral("Recall"), {QStringLiteral("App"), QStringLiteral("W"), QString()});
    EXPECT_EQ(nothing.errorName(), QString::fromLatin1(bus::errors::kNotFound)) << "nothing refused was stored";
}

TEST_F(PlainInterfaceTest, AHundredThousandPropertiesAreStoredAndRecalled) {
    QDBusConnection connection = bus().connect();
    bus::PlainProperties many;
    // Names P0 to P99999 with values 0 to 99999, all in one Memorize call.
    for (int i = 0; i < 100000; ++i) many.append({QStringLiteral("P%1").arg(i), QString::number(i)});
    QDBusMessage stored = call(connection, QStringLiteral("Memorize"),
                               {QStringLiteral("App"), kPool, header(QStringLiteral("Big")), QVariant::fromValue(many)});
    ASSERT_EQ(stored.type(), QDBusMessage::ReplyMessage) << text(stored);
    QDBusMessage found = call(connection, QStringLiteral("Recall"), {QStringLiteral("App"), QStringLiteral("Big"), QString()});
    ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage) << text(found);
    const std::vector<std::pair<QString, QString>> properties = propertiesOf(resultOf(found));
    ASSERT_EQ(properties.size(), 100000u);
    // The last pair comes back last, so order was kept and nothing was dropped.
    EXPECT_EQ(properties.back(), std::make_pair(QStringLiteral("P99999"), QStringLiteral("99999")));
}

// At most three apartments; an application's apartment ends after 300 ms without calls.
class BoundedAppsTest : public PlainInterfaceTest {
protected:
    // These variables reach the server through PrivateBus's environment and override its defaults.
    PrivateBus::Vars environment() const override {
        return {{QStringLiteral("MNEMORA_MAX_APARTMENTS"), QStringLiteral("3")},
                {QStringLiteral("MNEMORA_APP_IDLE_MS"), QStringLiteral("300")}};
    }
    // Reads the Apartments property of io.mnemora.ClassFactory on the MnemoraGadget object through
    // the standard Properties.Get. The value arrives wrapped in a QDBusVariant and is unwrapped to
    // an int.
    int apartments(QDBusConnection connection) {
        QDBusMessage get = QDBusMessage::createMethodCall(kServiceName, QStringLiteral("/io/mnemora/MnemoraGadget"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get.setArguments({QStringLiteral("io.mnemora.ClassFactory"), QStringLiteral("Apartments")});
        return connection.call(get).arguments().value(0).value<QDBusVariant>().variant().toInt();
    }
};

TEST_F(BoundedAppsTest, IdleApplicationsMakeRoomAndEndOnTheirOwn) {
    QDBusConnection connection = bus().connect();
    // Many applications one after another: the idle ones make room.
    for (int i = 0; i < 8; ++i) {
        QDBusMessage reply = call(connection, QStringLiteral("Memorize"),
                                  {QStringLiteral("App%1").arg(i), kPool, header(QStringLiteral("W%1").arg(i)), properties({})});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << i << " " << text(reply);
        EXPECT_LE(apartments(connection), 3);
    }
    // Every apartment held by a client connection: a new application is refused, clearly.
    QStringList holders;
    // Each holder connection creates an instance and so takes an apartment. Its name is kept so it
    // can be closed later.
    for (int i = 0; i < 3; ++i) {
        QDBusConnection holder = bus().connect();
        rawInstance(holder);
        holders << holder.name();
    }
    // A fourth application finds all three apartments held and is refused with ServerFull.
    QDBusMessage refused = call(connection, QStringLiteral("Recall"), {QStringLiteral("Late"), QStringLiteral("W1"), QString()});
    EXPECT_EQ(refused.errorName(), QString::fromLatin1(bus::errors::kServerFull)) << text(refused);

    // With the connections gone, the applications' apartments end on their own once idle.
    for (const QString& name : holders) bus().disconnect(name);
    // Once the holders are gone, App7 is served again. Its apartment then ends 300 ms after this
    // last call.
    QDBusMessage last = call(connection, QStringLiteral("Recall"), {QStringLiteral("App7"), QStringLiteral("W7"), QString()});
    ASSERT_EQ(last.type(), QDBusMessage::ReplyMessage) << text(last);
    while (apartments(connection) > 0) spin(50);
}

}  // namespace
}  // namespace mnemora::testing
