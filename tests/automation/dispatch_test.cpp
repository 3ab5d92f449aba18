// MNIO over the bus: which routine a command word selects, the identifier read from MNP1 for
// the by-identifier words, and what reaches the client when a routine fails.
#include "tests/automation/bus_test.h"

#include <QProcess>
#include <QStandardPaths>

namespace mnemora::testing {
namespace {

// Runs the server BusTest names by default. Its routines answer with recognisable names such as
// "Stub RECALL" and accept the extra words STUBCOUNT and STUBFAIL.
class DispatchTest : public BusTest {};

// Reads the run count from the ObjectID of a STUBCOUNT call, or -1 if that call fails; the EXPECT
// records the failure without stopping the test. Two counts that are equal show no routine ran
// between them.
qint32 stubRuns(client::MnemGadget& instance) {
    Result<Gadget> count = instance.MNIO(QStringLiteral("STUBCOUNT"));
    EXPECT_TRUE(count) << why(count);
    return count ? count->ObjectID : -1;
}

// Words are upper-cased before matching, so "recall" and "Recall" select RECALL, but they are not
// trimmed. A leading or trailing blank, the empty word or an unknown word selects nothing, yet the
// call still succeeds with an empty Gadget.
TEST_F(DispatchTest, CommandWordsAreUpperCasedAndMatchedExactly) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    struct Case {
        const char* word;
        const char* selected;  // the Name the selected stand-in returns; "" for an empty record
    };
    const Case cases[] = {
        {"recall", "Stub RECALL"},   {"Recall", "Stub RECALL"},     {"RECALL", "Stub RECALL"},
        {" RECALL", ""},             {"RECALL ", ""},               {"", ""},
        {"NOSUCHWORD", ""},          {"forget", "FORGET"},          {"WakeUp", "WAKEUP"},
        {"convertlegacy", "CONVERTLEGACY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Result<Gadget> result = instance.MNIO(QString::fromLatin1(c.word), QStringLiteral("x"));
        ASSERT_TRUE(result) << why(result);
        if (*c.selected) {
            EXPECT_EQ(result->Name, QLatin1String(c.selected));
        } else {
            EXPECT_EQ(*result, Gadget()) << "an empty record: no text, no number, RS \"/\", no arrays";
        }
    }
}

TEST_F(DispatchTest, ByIdentifierWordsReadTheLeadingNumberOfMNP1) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    // Worked readings: "12abc" gives 12, text with no digits gives 0, "2.5" gives 2 and "3.5"
    // gives 4 (halves go to the even neighbour), a leading blank is skipped, and exponent and &H
    // forms are accepted. The minimum is spelled -2147483647 - 1 because the literal 2147483648
    // does not fit an int before negation. "2147483647.4" rounds down into range.
    const std::pair<const char*, qint32> cases[] = {
        {"12abc", 12}, {"abc", 0}, {"", 0}, {"2.5", 2}, {"3.5", 4}, {" 7", 7}, {"1E3", 1000}, {"&H10", 16},
        {"-2147483648", -2147483647 - 1}, {"2147483647.4", 2147483647},
    };
    // Both by-identifier words, in either case. The identifier comes back in ObjectID, and the
    // Name is the word upper-cased.
    for (const char* word : {"RECALLBYID", "forgetbyid"}) {
        for (const auto& [text, id] : cases) {
            SCOPED_TRACE(std::string(word) + " " + text);
            Result<Gadget> result = instance.MNIO(QString::fromLatin1(word), QString::fromLatin1(text));
            ASSERT_TRUE(result) << why(result);
            EXPECT_EQ(result->ObjectID, id);
            EXPECT_EQ(result->Name, QString::fromLatin1(word).toUpper());
        }
    }
}

TEST_F(DispatchTest, AnIdentifierBeyond32BitsFailsTheCallWithOverflowAndRunsNothing) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    const qint32 before = stubRuns(instance);
    // Each text leaves the qint32 range once read: "2147483647.5" rounds half to even, up to
    // 2147483648, and "-2147483649" is one below the minimum.
    for (const char* text : {"99999999999", "-2147483649", "2147483647.5", "1E300"}) {
        SCOPED_TRACE(text);
        QString p1 = QString::fromLatin1(text);
        QString p2;
        Gadget g1, g2, g3;
        Result<Gadget> result = instance.MNIO(QStringLiteral("RECALLBYID"), p1, p2, g1, g2, g3);
        ASSERT_FALSE(result);
        // The call fails as a bus error with the Overflow name and number 6, not as text in a
        // result.
        EXPECT_TRUE(client::isError(result.error(), bus::errors::kOverflow)) << why(result);
        EXPECT_EQ(result.error().description, QStringLiteral("Overflow"));
        EXPECT_EQ(result.error().number, 6);
    }
    // An unchanged STUBCOUNT shows the overflow was detected before any routine ran.
    EXPECT_EQ(stubRuns(instance), before);
    // The instance goes on working after the failure.
    EXPECT_EQ(instance.MNIO(QStringLiteral("FORGETBYID"), QStringLiteral("5"))->ObjectID, 5);
}

TEST_F(DispatchTest, AFailureTheRoutineDoesNotTrapReachesTheClientWithItsNumber) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    // STUBFAIL's routine raises a failure it does not trap. It reaches the client as the Failed
    // error with number 5.
    Result<Gadget> result = instance.MNIO(QStringLiteral("stubfail"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(client::isError(result.error(), bus::errors::kFailed)) << why(result);
    EXPECT_EQ(result.error().description, QStringLiteral("Invalid procedure call or argument"));
    EXPECT_EQ(result.error().number, 5);
}

// Every error reply carries one string, so GLib, busctl and the bindings show its message;
// a failure's number is in that text, and the client library reads it back out.
TEST_F(DispatchTest, ErrorRepliesCarryOneStringWithTheNumberInTheText) {
    // One raw connection serves both the session and the hand-built calls. The instance is created
    // on it, so the owner rule lets those calls through.
    QDBusConnection connection = bus().connect();
    client::Session session(connection);
    client::MnemGadget& instance = create(session);
    const struct {
        const char* word;
        const char* p1;
        const char* name;
        const char* message;
    } cases[] = {
        {"RECALLBYID", "99999999999", bus::errors::kOverflow, "Overflow (6)"},
        {"STUBFAIL", "", bus::errors::kFailed, "Invalid procedure call or argument (5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Built by hand with all six MNIO arguments so the raw error reply can be inspected before
        // the client library parses it.
        QDBusMessage call = QDBusMessage::createMethodCall(instance.server(), instance.path(),
                                                           QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("MNIO"));
        call.setArguments({QString::fromLatin1(c.word), QString::fromLatin1(c.p1), QString(),
                           QVariant::fromValue(Gadget()), QVariant::fromValue(Gadget()), QVariant::fromValue(Gadget())});
        const QDBusMessage reply = connection.call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QLatin1String(c.name));
        EXPECT_EQ(reply.signature(), QStringLiteral("s"));
        // The number follows the description in parentheses, e.g. "Overflow (6)".
        EXPECT_EQ(reply.errorMessage(), QLatin1String(c.message));
    }

    // Another connection is refused, and a one-shot tool of GLib shows why.
    const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    // Skipping here still keeps the assertions above, which have already run.
    if (gdbus.isEmpty()) GTEST_SKIP() << "gdbus is not installed (package libglib2.0-bin)";
    QProcess tool;
    // gdbus gets the environment the bus gives its clients, because --session finds the bus
    // through that environment.
    tool.setProcessEnvironment(bus().clientEnvironment());
    // gdbus opens a connection of its own, not the creator's, so Echo is refused with NotOwner.
    tool.start(gdbus, {"call", "--session", "--dest", kServiceName, "--object-path", instance.path(), "--method",
                       "io.mnemora.MnemGadget.Echo", "hello"});
    tool.waitForFinished(-1);
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(said.contains(QStringLiteral("io.mnemora.Error.NotOwner: This instance belongs to another client connection")))
        << said.toStdString();
}

// errorOf splits off a trailing " (n)" only when text precedes it and n is a non-zero value that
// fits an int; negatives are accepted. Otherwise the whole message stays the description and the
// number is 0. errorMessage then rebuilds the exact message, adding no suffix for 0.
TEST(ErrorMessageTest, TheClientReadsTheNumberOutOfTheMessage) {
    const struct {
        const char* message;
        const char* description;
        int number;
    } cases[] = {
        {"Overflow (6)", "Overflow", 6},
        {"Disk full (61)", "Disk full", 61},
        {"Overflow", "Overflow", 0},
        {"The answer (about 5 bytes) exceeds (4 bytes)", "The answer (about 5 bytes) exceeds (4 bytes)", 0},
        {"Odd (-3)", "Odd", -3},
        {"Zero (0)", "Zero (0)", 0},
        {"(7)", "(7)", 0},
        {"Number (99999999999)", "Number (99999999999)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Error error = client::errorOf(QDBusMessage::createError(QLatin1String(bus::errors::kFailed),
                                                                      QString::fromLatin1(c.message)));
        EXPECT_EQ(error.description, QLatin1String(c.description));
        EXPECT_EQ(error.number, c.number);
        EXPECT_EQ(bus::errorMessage(error.description, error.number), QLatin1String(c.message)) << "and back";
    }
    // An error name outside the server's own set is never parsed for a number.
    const Error foreign = client::errorOf(QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                                    QStringLiteral("Bus trouble (6)")));
    EXPECT_EQ(foreign.description, QStringLiteral("Bus trouble (6)")) << "only the server's own errors carry numbers";
    EXPECT_EQ(foreign.number, 0);
}

// By-reference strings come back as the routine left them, while g1 returns exactly as sent.
TEST_F(DispatchTest, ByReferenceParametersComeBackAsTheRoutineLeftThem) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QString p1 = QStringLiteral("Widget");
    QString p2 = QStringLiteral("from Pool");
    Gadget g1 = gadget(QStringLiteral("mine"), {{QStringLiteral("Color"), QStringLiteral("Blue")}});
    Gadget g2 = gadget(QStringLiteral("second"));
    Gadget g3;
    // Kept for comparing g1 after the call and for resending the record by value.
    const Gadget sentG1 = g1;
    Result<Gadget> result = instance.MNIO(QStringLiteral("RECALL"), p1, p2, g1, g2, g3);
    ASSERT_TRUE(result) << why(result);
    EXPECT_EQ(p1, QStringLiteral("recalled:Widget"));
    EXPECT_EQ(p2, QStringLiteral("from Pool!"));
    EXPECT_EQ(g1, sentG1);
    EXPECT_EQ(g2.Name, QStringLiteral("second"));

    // A record crosses the bus field for field, arrays included.
    result = instance.MNIO(QStringLiteral("MEMORIZE"), QString(), QString(), sentG1);
    ASSERT_TRUE(result) << why(result);
    // The MEMORIZE routine renames the record and copies into Status the value of the only
    // property sent, "Blue". Every other field, arrays included, must survive the round trip.
    Gadget expected = sentG1;
    expected.Name = QStringLiteral("Stub MEMORIZE");
    expected.Status = QStringLiteral("Blue");
    EXPECT_EQ(*result, expected);
}

// The real server, with the diagnostic command wired to the instance's logs.
class RealServerDispatchTest : public BusTest {
protected:
    // Points the bus at the real server instead of the default one.
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }
};

TEST_F(RealServerDispatchTest, DebugQxbReadsAndClearsTheInstanceLogs) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    Result<Gadget> status = instance.MNIO(QStringLiteral("DebugQXB"), QStringLiteral("status"));
    ASSERT_TRUE(status) << why(status);
    EXPECT_NE(property(*status, QStringLiteral("Class Init")), QStringLiteral("<none>"));

    // CLEAR ERRORS is sent before ERRORS so that the second call reports the cleared state.
    ASSERT_TRUE(instance.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("CLEAR ERRORS")));
    Result<Gadget> errors = instance.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("ERRORS"));
    ASSERT_TRUE(errors) << why(errors);
    EXPECT_TRUE(errors->Name.startsWith(QStringLiteral("Errors Cleared "))) << errors->Name.toStdString();
}

}  // namespace
}  // namespace mnemora::testing
