// The memory commands on the real server before WAKEUP has opened any pool: the parameters
// reach the routines (the identifier read from MNP1, the clauses in MNP2, the gadget in G1)
// and their result texts come back; nothing fails the call.
#include "tests/automation/bus_test.h"

#include <QFile>
#include <QFileInfo>

namespace mnemora::testing {
namespace {

// Fixture for the tests below: the only thing it changes in BusTest is the server program, the one
// built at MNEMORA_SERVER_PATH. Each test opens its own session with newSession() and gets an
// instance from create().
class MemoryCommandsTest : public BusTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }
};

// Scans the name/value lists from index 1, so an entry at index 0 is never matched. It stops at
// the shorter of Propity and ValueAlpha and returns the value of the first matching name. For
// example, Propity {"", "Error"} with ValueAlpha {"", "x"} gives "x". When nothing matches it
// returns the text "NOT FOUND", which an EXPECT_EQ can compare like any other value.
QString propertyValue(const Gadget& g, const QString& name) {
    for (int i = 1; i < g.Propity.size() && i < g.ValueAlpha.size(); ++i) {
        if (g.Propity[i] == name) return g.ValueAlpha[i];
    }
    return QStringLiteral("NOT FOUND");
}

// Each case sends a command word with MNP1 and MNP2 to an instance that was never woken, and
// checks the answer's Name. In the first case the expected "#: 12" for "12abc" shows that only the
// leading digits of MNP1 are read as the identifier. The mixed-case "RecallById" is expected to be
// answered like the others rather than refused.
TEST_F(MemoryCommandsTest, ResultsOfTheRoutinesComeBack) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    struct Case {
        const char* word;
        const char* mnp1;
        const char* mnp2;
        const char* name;
        // Compared against the result's "Error" property, but only when this text is not empty
        // (see the check in the loop).
        const char* errorProperty;  // "" when the result has none
    } cases[] = {
        // No pool is open before WAKEUP: nothing is found, and nothing fails the call.
        {"RECALLBYID", "12abc", "", "ERROR: Object read failed to locate the object #: 12", ""},
        {"RecallById", "1", "from NOWHERE.MEM", "Could not Create: from NOWHERE.MEM", ""},
        {"FORGETBYID", "5", "from NOWHERE.MEM", "from NOWHERE.MEM NOT FOUND", "from NOWHERE.MEM NOT FOUND"},
        {"RECALL", "  Widget  ", "from NOWHERE.MEM", "from NOWHERE.MEM NOT FOUND", "from NOWHERE.MEM NOT FOUND"},
        {"CONVERTLEGACY", "NOWHERE.MEM", "", "Conversion Status", ""},
    };
    for (const Case& c : cases) {
        // Adds the command word to every failure reported in this iteration, so a failing case can
        // be told apart from the others.
        SCOPED_TRACE(c.word);
        QString mnp1 = QString::fromLatin1(c.mnp1);
        QString mnp2 = QString::fromLatin1(c.mnp2);
        Gadget g1, g2, g3;
        // MNP1 and MNP2 are passed as local variables because the server may write them back: the
        // next test shows RECALL trimming MNP1 in place.
        Result<Gadget> result = instance.MNIO(QString::fromLatin1(c.word), mnp1, mnp2, g1, g2, g3);
        // ASSERT rather than EXPECT: a failed call ends the test, so the later cases are not run.
        ASSERT_TRUE(result) << why(result);
        EXPECT_EQ(result->Name, QString::fromLatin1(c.name));
        // Cases with an empty errorProperty skip this check, so whether their answer carries an
        // Error property is not tested.
        if (*c.errorProperty) {
            EXPECT_EQ(propertyValue(*result, QStringLiteral("Error")), QString::fromLatin1(c.errorProperty));
        }
    }
}

// A single mnp1 is shared by both calls. RECALL turns "  Widget  " into "Widget", and MEMORIZE
// then receives that trimmed text as its MNP1.
TEST_F(MemoryCommandsTest, RecallTrimsMNP1InPlaceAndMemorizeSaysWhenNothingWasStored) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QString mnp1 = QStringLiteral("  Widget  ");
    QString mnp2 = QStringLiteral("from NOWHERE.MEM");
    Gadget g1, g2, g3;
    ASSERT_TRUE(instance.MNIO(QStringLiteral("RECALL"), mnp1, mnp2, g1, g2, g3));
    EXPECT_EQ(mnp1, QStringLiteral("Widget"));

    // No pool 1 is open: the gadget is not stored, and the result says so.
    QString clause;
    Gadget widget = gadget(QStringLiteral("Widget"), {{QStringLiteral("Colour"), QStringLiteral("Red")}});
    Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, clause, widget, g2, g3);
    ASSERT_TRUE(stored) << why(stored);
    // Only checks that Status says something; the exact wording is not fixed by this test.
    EXPECT_FALSE(stored->Status.isEmpty());
}

TEST_F(MemoryCommandsTest, ConversionProgressReachesAListeningClient) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QStringList captions;
    // The listener is registered before the call, so the captions sent during CONVERTLEGACY are
    // collected in order. Only the first argument is kept.
    instance.onProgress([&](const QString& caption, const QString&, const QString&) { captions << caption; });
    Result<Gadget> result = instance.MNIO(QStringLiteral("CONVERTLEGACY"), QStringLiteral("ALL"));
    ASSERT_TRUE(result) << why(result);
    EXPECT_EQ(result->Name, QStringLiteral("Conversion Status"));
    ASSERT_FALSE(captions.isEmpty());
    EXPECT_EQ(captions.first(), QStringLiteral("Data Conversion Progress"));
}

// What a client sees of letter case beyond ASCII and of records that do not fit a pool: a
// name or value in other capitals is found, and a gadget is stored whole or refused whole.
TEST_F(MemoryCommandsTest, LettersOfEveryScriptFoldAndWhatDoesNotFitIsRefusedWhole) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("BusTestApp"))));
    // MNP1 and MNP2 are fresh locals on every call, so nothing the server writes back into them
    // carries over to the next memorize. The record is copied into a local g1 for the call.
    auto memorize = [&](const Gadget& record) {
        QString mnp1, mnp2 = QStringLiteral("IN D:\\FRUIT.MEM");
        Gadget g1 = record, g2, g3;
        return instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g1, g2, g3);
    };
    // "Äpfel" and "grün" both contain letters outside ASCII. The finds below look them up in other
    // capitals.
    Result<Gadget> apples = memorize(gadget(QStringLiteral("Äpfel"), {{QStringLiteral("Farbe"), QStringLiteral("grün")}}));
    ASSERT_TRUE(apples && apples->Status.isEmpty()) << why(apples);

    // Two spellings of the name whose first letter is folded (ä and Ä), plus a NAMES WITH query
    // whose value "GRÜN" differs in case from the stored "grün".
    const struct {
        const char* request;
        const char* name;
    } finds[] = {{"äpfel", "Äpfel"}, {"ÄPFEL", "Äpfel"}, {"NAMES WITH: farbe=GRÜN", "1 Found"}};
    for (const auto& f : finds) {
        SCOPED_TRACE(f.request);
        // fromUtf8, because the char literals hold UTF-8 bytes; reading them as Latin-1 would
        // break Ä, ä and Ü.
        Result<Gadget> found =
            instance.MNIO(QStringLiteral("RECALL"), QString::fromUtf8(f.request), QStringLiteral("from FRUIT.MEM"));
        ASSERT_TRUE(found) << why(found);
        // A NAMES query answers with a list, so the match is checked through its "Name 1" row
        // rather than through Name.
        if (QString::fromUtf8(f.request).startsWith(QLatin1String("NAMES"))) {
            EXPECT_EQ(property(*found, QStringLiteral("Name 1")), QStringLiteral("Äpfel"));
        } else {
            EXPECT_EQ(found->Name, QString::fromUtf8(f.name));
        }
    }

    // Lengths around the pool's limit: 255 characters is the largest value that fits, 256 is one
    // past it, and 100,000 is far beyond it.
    const struct {
        const char* what;
        QString value;
        bool stored;
    } values[] = {{"255 characters", QString(255, u'x'), true},
                  {"256 characters", QString(256, u'x'), false},
                  {"100,000 characters", QString(100000, u'x'), false}};
    for (const auto& v : values) {
        SCOPED_TRACE(v.what);
        // The length goes into the name (for example "Package 256"), so each case stores and looks
        // up its own gadget and never finds the record of an earlier case.
        const QString name = QStringLiteral("Package ") + QString::number(v.value.size());
        Result<Gadget> stored = memorize(gadget(name, {{QStringLiteral("Summary"), QStringLiteral("short")},
                                                       {QStringLiteral("Depends"), v.value}}));
        // A refused gadget still gets a successful answer; the refusal is carried in Status, not
        // reported as a failed call.
        ASSERT_TRUE(stored) << why(stored);
        Result<Gadget> found = instance.MNIO(QStringLiteral("RECALL"), name, QStringLiteral("from FRUIT.MEM"));
        ASSERT_TRUE(found) << why(found);
        if (v.stored) {
            EXPECT_TRUE(stored->Status.isEmpty()) << stored->Status.toStdString();
            EXPECT_EQ(property(*found, QStringLiteral("Depends")), v.value);
        } else {
            // For the 256 case the expected text reads '... property "Depends" is 256 characters;
            // a pool holds at most 255'.
            EXPECT_EQ(stored->Status, QStringLiteral("Error Writing Gadget: property \"Depends\" is %1 characters; "
                                                     "a pool holds at most 255")
                                          .arg(v.value.size()));
            // The gadget's "Summary" would fit on its own; NOT FOUND shows that it was not stored
            // without "Depends" either.
            EXPECT_EQ(found->Name, QStringLiteral("NOT FOUND")) << "nothing of the gadget was stored";
        }
    }
}

// A client's day: wake up, store a gadget into a new pool file, find it by name (with the
// events of RECALL), read and delete it by identifier.
TEST_F(MemoryCommandsTest, AWokenServerStoresRecallsAndForgets) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QStringList events;
    client::EventSink sink;
    sink.Backtalk = [&](const QString& bt) { events << QStringLiteral("Backtalk ") + bt; };
    sink.Backtalk2 = [&](Gadget& bt) { events << QStringLiteral("Backtalk2 ") + bt.Name; };
    // Advised before WAKEUP, so every event raised by the calls below reaches the two lists.
    ASSERT_TRUE(instance.Advise(sink));

    Result<Gadget> woke = instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("BusTestApp")));
    ASSERT_TRUE(woke) << why(woke);

    QString mnp1, mnp2 = QStringLiteral("IN D:\\ONE.MEM");
    Gadget widget = gadget(QStringLiteral("Widget"), {{QStringLiteral("Colour"), QStringLiteral("Red")}});
    Gadget g2, g3;
    Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, widget, g2, g3);
    ASSERT_TRUE(stored) << why(stored);
    EXPECT_TRUE(stored->Status.isEmpty()) << stored->Status.toStdString();
    // The identifier given to the stored gadget; it is used below as MNP1 of the by-identifier
    // commands.
    ASSERT_GT(stored->ObjectID, 0);
    EXPECT_TRUE(QFile::exists(bus().driveD() + QStringLiteral("/ONE.MEM")));
    const QString id = QString::number(stored->ObjectID);

    // Without a "from" clause RECALL searches the open pools and still finds the gadget in
    // ONE.MEM.
    Result<Gadget> found = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(found) << why(found);
    EXPECT_EQ(found->Name, QStringLiteral("Widget"));
    EXPECT_EQ(found->ObjectID, stored->ObjectID);
    // The whole list is compared, so exactly these two events, in this order, were raised. WAKEUP
    // and MEMORIZE raised none.
    EXPECT_EQ(events, QStringList({"Backtalk Widget", "Backtalk2 Widget"}));

    Result<Gadget> byId = instance.MNIO(QStringLiteral("RECALLBYID"), id, QStringLiteral("from ONE.MEM"));
    ASSERT_TRUE(byId) << why(byId);
    EXPECT_EQ(byId->Name, QStringLiteral("Widget"));
    // Properties are counted from index 1: the one property, Colour, has its value at ValueAlpha
    // index 1. value(1) gives an empty string rather than failing if the list is shorter.
    ASSERT_EQ(byId->TotalProperties, 1);
    EXPECT_EQ(byId->ValueAlpha.value(1), QStringLiteral("Red"));

    Result<Gadget> forgot = instance.MNIO(QStringLiteral("FORGETBYID"), id, QStringLiteral("from ONE.MEM"));
    ASSERT_TRUE(forgot) << why(forgot);
    EXPECT_EQ(forgot->Name, QStringLiteral("OK"));
    Result<Gadget> gone = instance.MNIO(QStringLiteral("RECALLBYID"), id, QStringLiteral("from ONE.MEM"));
    ASSERT_TRUE(gone) << why(gone);
    EXPECT_EQ(gone->Name, QStringLiteral("ERROR: Object read failed to locate the object #: ") + id);
}

TEST_F(MemoryCommandsTest, ASinkThatCancelsStopsTheSearch) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    int statuses = 0;
    bool cancel = false;
    client::EventSink sink;
    // The flag is read on every status event and captured by reference, so setting cancel to true
    // later affects only the searches that come after it.
    sink.RecallStatus = [&](qint32, qint32, bool& c) {
        ++statuses;
        c = cancel;
    };
    ASSERT_TRUE(instance.Advise(sink));
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("BusTestApp"))));
    // Three gadgets with the same Colour, so the NAMES WITH query below has three hits.
    for (const char* name : {"Red One", "Red Two", "Red Three"}) {
        QString mnp1, mnp2 = QStringLiteral("IN D:\\ONE.MEM");
        Gadget g = gadget(QString::fromLatin1(name), {{QStringLiteral("Colour"), QStringLiteral("Red")}});
        Gadget g2, g3;
        Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g, g2, g3);
        ASSERT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
    }

    const QString query = QStringLiteral("NAMES WITH: Colour=Red");
    Result<Gadget> all = instance.MNIO(QStringLiteral("RECALL"), query);
    ASSERT_TRUE(all) << why(all);
    EXPECT_EQ(statuses, 3) << "one RecallStatus per hit of an all-pools search";
    // The answer's Name begins with the number of hits, here "3 ".
    EXPECT_TRUE(all->Name.startsWith(QLatin1String("3 "))) << all->Name.toStdString();

    cancel = true;
    Result<Gadget> cancelled = instance.MNIO(QStringLiteral("RECALL"), query);
    ASSERT_TRUE(cancelled) << why(cancelled);
    // A cancelled search still answers successfully; its Name is the query followed by "
    // Cancelled".
    EXPECT_EQ(cancelled->Name, query + QStringLiteral(" Cancelled"));
}

TEST_F(MemoryCommandsTest, ClientTextInQueriesStaysData) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("BusTestApp"))));
    QString mnp1, mnp2 = QStringLiteral("IN D:\\ONE.MEM");
    Gadget g = gadget(QStringLiteral("Widget"), {{QStringLiteral("Colour"), QStringLiteral("Red")}});
    Gadget g2, g3;
    ASSERT_TRUE(instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g, g2, g3));

    // Quotes, statement separators, a comment marker, a UNION and a seven-way self-join, each sent
    // as the text of a RECALL. EXPECT rather than ASSERT, so every text is tried even if one
    // fails.
    const char* hostile[] = {
        "VALUES OF Colour' OR '1'='1",
        "COUNT OF x'; DELETE FROM Objects; --",
        "NAMES WITH: Colour=Red\") OR (1=1",
        "SELECT * FROM Objects; DELETE FROM Objects",
        "SELECT * FROM Objects WHERE 1=1 UNION SELECT * FROM pragma_table_info('Objects')",
        "SELECT count(*) FROM Objects a, Objects b, Objects c, Objects d, Objects e, Objects f, Objects g",
    };
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        Result<Gadget> result = instance.MNIO(QStringLiteral("RECALL"), QString::fromUtf8(text), QStringLiteral("from ONE.MEM"));
        EXPECT_TRUE(result) << why(result);
    }
    // With no pool clause this searches again; finding Widget shows that none of the texts above
    // removed it.
    Result<Gadget> still = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(still) << why(still);
    EXPECT_EQ(still->Name, QStringLiteral("Widget")) << "nothing was deleted";
}

TEST_F(MemoryCommandsTest, ForgetDeletesByNameAndForgetsAPoolWithARestart) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("BusTestApp"))));
    for (const char* name : {"Widget", "Gizmo"}) {
        QString mnp1, mnp2 = QStringLiteral("IN D:\\ONE.MEM");
        Gadget g = gadget(QString::fromLatin1(name), {{QStringLiteral("Colour"), QStringLiteral("Red")}});
        Gadget g2, g3;
        ASSERT_TRUE(instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g, g2, g3));
    }

    // With only MNP1, FORGET deletes the object of that name.
    Result<Gadget> forgot = instance.MNIO(QStringLiteral("FORGET"), QStringLiteral("Widget"));
    ASSERT_TRUE(forgot) << why(forgot);
    Result<Gadget> widget = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(widget) << why(widget);
    EXPECT_EQ(widget->Name, QStringLiteral("NOT FOUND"));
    Result<Gadget> gizmo = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Gizmo"));
    ASSERT_TRUE(gizmo) << why(gizmo);
    EXPECT_EQ(gizmo->Name, QStringLiteral("Gizmo")) << "only the named object goes";

    // With "BRAIN" as MNP2, FORGET takes MNP1 as the name of a pool and drops it from the
    // catalogue.
    Result<Gadget> pool = instance.MNIO(QStringLiteral("FORGET"), QStringLiteral("ONE.MEM"), QStringLiteral("BRAIN"));
    ASSERT_TRUE(pool) << why(pool);
    EXPECT_EQ(pool->Name, QStringLiteral("ONE.MEM memories pool forgotten"));
    Result<Gadget> after = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Gizmo"));
    ASSERT_TRUE(after) << why(after);
    EXPECT_EQ(after->Name, QStringLiteral("NOT FOUND")) << "the pool is no longer catalogued";
    EXPECT_TRUE(QFile::exists(bus().driveD() + QStringLiteral("/ONE.MEM"))) << "forgetting a pool keeps its file";
}

// The real server with a small largest message (64 KiB).
class SmallAnswersTest : public MemoryCommandsTest {
protected:
    // Passed to the server when it is started, which caps its largest message at 65536 bytes.
    PrivateBus::Vars environment() const override {
        return {{QStringLiteral("MNEMORA_MAX_MESSAGE_BYTES"), QStringLiteral("65536")}};
    }
};

TEST_F(SmallAnswersTest, AMemorizeWhoseAnswerCannotBeSentStoresNothing) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("BusTestApp"))));
    // About 50 KB: the record fits one message, but not twice (G1 and the stored copy).
    std::vector<std::pair<QString, QString>> properties;
    // 300 properties named P1 to P300, each with 100 characters of value: 30,000 characters in
    // all.
    for (int i = 1; i <= 300; ++i) properties.emplace_back(QStringLiteral("P%1").arg(i), QString(100, u'v'));
    const struct {
        const char* name;
        std::vector<std::pair<QString, QString>> properties;
        bool stored;
    } cases[] = {
        {"Big", properties, false},
        {"Small", {{QStringLiteral("Colour"), QStringLiteral("Red")}}, true},
    };
    // Big comes first, so Small also shows that the instance goes on working after a refused
    // answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString mnp1, mnp2 = QStringLiteral("IN D:\\ONE.MEM");
        Gadget g = gadget(QString::fromLatin1(c.name), c.properties);
        Gadget g2, g3;
        Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g, g2, g3);
        if (c.stored) {
            ASSERT_TRUE(stored) << why(stored);
            EXPECT_TRUE(stored->Status.isEmpty()) << stored->Status.toStdString();
        } else {
            // The oversize answer arrives as a failed call carrying kTooLarge, not as a Status
            // text; the RECALL below checks that nothing was stored.
            ASSERT_FALSE(stored);
            EXPECT_TRUE(client::isError(stored.error(), bus::errors::kTooLarge)) << why(stored);
        }
        Result<Gadget> found = instance.MNIO(QStringLiteral("RECALL"), QString::fromLatin1(c.name));
        ASSERT_TRUE(found) << why(found);
        EXPECT_EQ(found->Name, c.stored ? QString::fromLatin1(c.name) : QStringLiteral("NOT FOUND"));
    }
}

}  // namespace
}  // namespace mnemora::testing

namespace mnemora::testing {
namespace {

// A catalogued pool whose file has become empty (VICTIM): after a wake-up has tried and
// refused it, MEMORIZE into it and FORGETBYID from it answer failures naming it, and the
// registry and the sound pool keep what they held.
TEST_F(MemoryCommandsTest, AnEmptiedPoolFileIsRefusedAndNothingMeantForItLandsElsewhere) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    const Gadget caller = gadget(QStringLiteral("BusTestApp"));
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, caller));
    const auto memorize = [&](Gadget g, const QString& clause) {
        QString mnp1, mnp2 = clause;
        Gadget g2, g3;
        return instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g, g2, g3);
    };
    // Kept goes into the sound pool; its identifier is later aimed at VICTIM.MEM to check that
    // nothing there reaches ONE.MEM.
    Result<Gadget> kept = memorize(gadget(QStringLiteral("Kept")), QStringLiteral("IN D:\\ONE.MEM"));
    ASSERT_TRUE(kept && kept->Status.isEmpty()) << why(kept);
    const QString id = QString::number(kept->ObjectID);

    // The registry lists VICTIM.MEM as a pool that opens at start; its file is empty.
    Gadget entry = gadget(QStringLiteral("VICTIM.MEM-9"), {{QStringLiteral("DB Name"), QStringLiteral("VICTIM.MEM")},
                                                          {QStringLiteral("Path"), QStringLiteral("D:\\")},
                                                          {QStringLiteral("AutoOpen"), QStringLiteral("True")}});
    // Type and Container set like this, stored IN KDSREG.KDS, make the gadget a registry entry for
    // VICTIM.MEM under D:\.
    entry.Type = QStringLiteral("DBGadget");
    entry.Container = QStringLiteral("AppGadget");
    Result<Gadget> catalogued = memorize(entry, QStringLiteral("IN KDSREG.KDS"));
    ASSERT_TRUE(catalogued && catalogued->Status.isEmpty()) << why(catalogued);
    QFile victim(bus().driveD() + QStringLiteral("/VICTIM.MEM"));
    // Opening WriteOnly truncates the file, so VICTIM.MEM exists but has zero bytes.
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.close();
    // The second wake-up reads the new registry entry and tries to open VICTIM.MEM.
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, caller));

    const auto registryNames = [&] {
        Result<Gadget> names = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("NAMES"), QStringLiteral("FROM KDSREG.KDS"));
        EXPECT_TRUE(names) << why(names);
        QStringList listed;  // the "Name n" rows: the timings after them change with every call
        // Keeps only the "Name n" rows; the other rows hold timings that change with every call,
        // so two snapshots could never compare equal. A failed call yields an empty string.
        for (qsizetype i = 0; names && i < names->Propity.size() && i < names->ValueAlpha.size(); ++i) {
            if (names->Propity.at(i).startsWith(QLatin1String("Name "))) listed << names->ValueAlpha.at(i);
        }
        return names ? names->Name + QLatin1Char('|') + listed.join(QLatin1Char('|')) : QString();
    };
    const QString registryBefore = registryNames();

    // MEMORIZE into the emptied pool: Status names the pool and ObjectID stays 0, so nothing was
    // stored.
    Result<Gadget> stored = memorize(gadget(QStringLiteral("Gadget")), QStringLiteral("IN VICTIM.MEM"));
    ASSERT_TRUE(stored) << why(stored);
    EXPECT_TRUE(stored->Status.contains(QStringLiteral("VICTIM.MEM"))) << stored->Status.toStdString();
    EXPECT_EQ(stored->ObjectID, 0);

    // The identifier belongs to Kept in ONE.MEM. A failure here shows that the delete was not
    // carried over to another pool.
    Result<Gadget> forgot = instance.MNIO(QStringLiteral("FORGETBYID"), id, QStringLiteral("FROM VICTIM.MEM"));
    ASSERT_TRUE(forgot) << why(forgot);
    EXPECT_EQ(forgot->Name, QStringLiteral("ForgetByID From Failed DBSwitch"));
    EXPECT_TRUE(forgot->Status.contains(QStringLiteral("VICTIM.MEM"))) << forgot->Status.toStdString();

    Result<Gadget> read = instance.MNIO(QStringLiteral("RECALLBYID"), id, QStringLiteral("FROM VICTIM.MEM"));
    ASSERT_TRUE(read) << why(read);
    EXPECT_EQ(read->Name, QStringLiteral("ERROR: Object read failed to locate the object #: ") + id);
    EXPECT_TRUE(read->Status.contains(QStringLiteral("VICTIM.MEM"))) << read->Status.toStdString();

    // Kept is still in ONE.MEM after the failed FORGETBYID.
    Result<Gadget> still = instance.MNIO(QStringLiteral("RECALLBYID"), id, QStringLiteral("FROM ONE.MEM"));
    ASSERT_TRUE(still) << why(still);
    EXPECT_EQ(still->Name, QStringLiteral("Kept"));
    Result<Gadget> everywhere = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Kept"));
    ASSERT_TRUE(everywhere) << why(everywhere);
    EXPECT_EQ(everywhere->ObjectID, kept->ObjectID);
    // The object comes back as stored; its Status names the pool the search skipped.
    EXPECT_TRUE(everywhere->Status.startsWith(QStringLiteral("Skipped: VICTIM.MEM-9: "))) << everywhere->Status.toStdString();
    EXPECT_EQ(property(*everywhere, QStringLiteral("Skipped 1")), QStringLiteral("<none>"));
    // The registry's list of names is the same as before the failed commands.
    EXPECT_EQ(registryNames(), registryBefore);
    // The file is still empty, so no command wrote into it.
    EXPECT_EQ(QFileInfo(victim).size(), 0);
}

}  // namespace
}  // namespace mnemora::testing
