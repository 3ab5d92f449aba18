// The events over the bus: RecallStatus from inside RECALL, Backtalk and Backtalk2 after
// RECALL only, by-reference values passed from sink to sink and back into the result,
// handlers that call the server again, and the bounded wait for a sink that never answers.
#include "tests/automation/bus_test.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>

namespace mnemora::testing {
namespace {

class EventsTest : public BusTest {
protected:
    // Handlers that note every event in `log`.
    client::EventSink recording(QStringList& log) {
        client::EventSink sink;
        sink.RecallStatus = [&log](qint32 done, qint32 toDo, bool&) { log << QStringLiteral("RecallStatus %1/%2").arg(done).arg(toDo); };
        sink.Backtalk = [&log](const QString& bt) { log << QStringLiteral("Backtalk ") + bt; };
        sink.Backtalk2 = [&log](Gadget& bt) { log << QStringLiteral("Backtalk2 ") + bt.Name; };
        return sink;
    }
};

// Order: RecallStatus fires while the routine runs, Backtalk carries p1 as the routine left it,
// and Backtalk2 gets the result record. Whatever the Backtalk2 handler leaves in the record
// becomes the call's result.
TEST_F(EventsTest, RecallRaisesBacktalkThenBacktalk2AndReturnsWhatTheHandlerLeft) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QStringList log;
    client::EventSink sink = recording(log);
    sink.Backtalk2 = [&log](Gadget& bt) {
        log << QStringLiteral("Backtalk2 ") + bt.Name;
        bt.Name = QStringLiteral("Changed by the handler");
        bt.ObjectID = 77;
    };
    // Registers the sink on this instance. Events reach it only after this call.
    ASSERT_TRUE(instance.Advise(sink));

    QString p1 = QStringLiteral("Widget");
    QString p2;
    Gadget g1, g2, g3;
    Result<Gadget> result = instance.MNIO(QStringLiteral("recall"), p1, p2, g1, g2, g3);
    ASSERT_TRUE(result) << why(result);
    EXPECT_EQ(log, QStringList({QStringLiteral("RecallStatus 1/2"), QStringLiteral("Backtalk recalled:Widget"),
                                QStringLiteral("Backtalk2 Stub RECALL")}));
    EXPECT_EQ(result->Name, QStringLiteral("Changed by the handler"));
    EXPECT_EQ(result->ObjectID, 77);
    EXPECT_EQ(p1, QStringLiteral("recalled:Widget"));
}

// Only the exact word RECALL, in any case, raises events; "RECALL " with a trailing blank selects
// no routine. The log is checked after each word, so the trace names the first one that does raise
// an event.
TEST_F(EventsTest, NoBacktalkAfterAnyOtherWord) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QStringList log;
    ASSERT_TRUE(instance.Advise(recording(log)));
    for (const char* word : {"MEMORIZE", "FORGET", "RECALLBYID", "FORGETBYID", "DEBUGQXB", "WAKEUP",
                             "CONVERTLEGACY", "", "RECALL ", "NOSUCHWORD"}) {
        SCOPED_TRACE(word);
        Result<Gadget> result = instance.MNIO(QString::fromLatin1(word), QStringLiteral("1"));
        ASSERT_TRUE(result) << why(result);
        EXPECT_EQ(log, QStringList());
    }
}

// The cancel flag set in the handler reaches the routine, which reports it as the property Cancel
// = "True".
TEST_F(EventsTest, CancelSetByARecallStatusHandlerReachesTheRoutine) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    client::EventSink sink;
    sink.RecallStatus = [](qint32, qint32, bool& cancel) { cancel = true; };
    ASSERT_TRUE(instance.Advise(sink));
    Result<Gadget> result = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(result) << why(result);
    EXPECT_EQ(property(*result, QStringLiteral("Cancel")), QStringLiteral("True"));
}

// Sinks run in Advise order, each seeing the record as the previous one left it: "Stub RECALL" +
// "+A" + "+B". After Unadvise of the first, only "+B" is appended. A second Unadvise with the same
// cookie fails with NoConnection.
TEST_F(EventsTest, SinksAreCalledInTurnEachSeeingTheChangesBeforeIt) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    auto appending = [](const QString& mark) {
        client::EventSink sink;
        sink.Backtalk2 = [mark](Gadget& bt) { bt.Name += mark; };
        return sink;
    };
    Result<quint32> first = instance.Advise(appending(QStringLiteral("+A")));
    Result<quint32> second = instance.Advise(appending(QStringLiteral("+B")));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("x"))->Name, QStringLiteral("Stub RECALL+A+B"));

    ASSERT_TRUE(instance.Unadvise(*first));
    EXPECT_EQ(instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("x"))->Name, QStringLiteral("Stub RECALL+B"));

    Status unknown = instance.Unadvise(*first);
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(client::isError(unknown.error(), bus::errors::kNoConnection)) << why(unknown);
}

TEST_F(EventsTest, AHandlerMayCallTheServerAgainFromInsideTheEvent) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    client::MnemGadget& sibling = create(session);
    QStringList nested;
    client::EventSink sink;
    sink.Backtalk = [&](const QString&) {
        Result<Gadget> status = instance.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS"));
        // A successful status call logs "status" when Class Init is non-empty and "empty"
        // otherwise; a failed call logs the error text.
        nested << (status ? property(*status, QStringLiteral("Class Init")).isEmpty() ? QStringLiteral("empty")
                                                                                         : QStringLiteral("status")
                          : QString::fromStdString(why(status)));
    };
    sink.Backtalk2 = [&](Gadget& bt) {
        Result<Gadget> byId = instance.MNIO(QStringLiteral("FORGETBYID"), QStringLiteral("9"));
        nested << (byId ? QString::number(byId->ObjectID) : QString::fromStdString(why(byId)));
        // A RECALL of another instance raises its own events inside this one.
        Result<Gadget> inner = sibling.MNIO(QStringLiteral("RECALL"), QStringLiteral("inner"));
        nested << (inner ? inner->Name : QString::fromStdString(why(inner)));
        bt.Tag = QStringLiteral("after nested calls");
    };
    ASSERT_TRUE(instance.Advise(sink));
    client::EventSink siblingSink;
    siblingSink.Backtalk2 = [](Gadget& bt) { bt.Name = QStringLiteral("sibling handled"); };
    ASSERT_TRUE(sibling.Advise(siblingSink));

    Result<Gadget> result = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("outer"));
    ASSERT_TRUE(result) << why(result);
    EXPECT_EQ(nested, QStringList({QStringLiteral("status"), QStringLiteral("9"), QStringLiteral("sibling handled")}));
    EXPECT_EQ(result->Tag, QStringLiteral("after nested calls"));
    // The outer handler sets only Tag, so Name keeps the routine's value.
    EXPECT_EQ(result->Name, QStringLiteral("Stub RECALL"));
}

// An event sink that takes every call and never answers it.
class SilentSink : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.mnemora.MnemGadgetEvents")
public:
    // Counts only Backtalk and Backtalk2, the only exported slots.
    int calls = 0;

public slots:
    Q_SCRIPTABLE void Backtalk(const QString&) { ignore(); }
    // With a delayed reply set, QtDBus sends nothing for this slot, so the returned empty Gadget
    // never reaches the server.
    Q_SCRIPTABLE mnemora::bus::Gadget Backtalk2(const mnemora::bus::Gadget&) {
        ignore();
        return {};
    }

private:
    void ignore() {
        ++calls;
        setDelayedReply(true);
    }
};

class SilentSinkTest : public EventsTest {
protected:
    PrivateBus::Vars environment() const override {
        // Passed to the server through the bus environment: each unanswered event waits 300 ms.
        return {{QStringLiteral("MNEMORA_EVENT_TIMEOUT_MS"), QStringLiteral("300")}};
    }
};

TEST_F(SilentSinkTest, ASinkThatNeverAnswersLeavesTheResultUnchangedAfterTheTimeout) {
    QDBusConnection connection = bus().connect();
    client::Session session(connection);
    client::MnemGadget& instance = create(session);
    SilentSink silent;
    // ExportScriptableSlots exports only the Q_SCRIPTABLE slots, so only the two Backtalk events
    // reach SilentSink's handlers.
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/silent"), &silent, QDBusConnection::ExportScriptableSlots));
    // Advise is called by hand because it takes the sink's object path, while the client library's
    // Advise takes handler functions.
    QDBusMessage advise = QDBusMessage::createMethodCall(instance.server(), instance.path(),
                                                         QStringLiteral("io.mnemora.MnemGadget"), QStringLiteral("Advise"));
    advise << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/silent")));
    ASSERT_EQ(connection.call(advise).type(), QDBusMessage::ReplyMessage);

    QElapsedTimer timer;
    timer.start();
    Result<Gadget> result = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(result) << why(result);
    // Backtalk2 never answered, so the routine's record comes back unchanged.
    EXPECT_EQ(result->Name, QStringLiteral("Stub RECALL"));
    EXPECT_EQ(silent.calls, 2);
    // Two events at 300 ms each, minus 50 ms of slack: at least 550 ms.
    EXPECT_GE(timer.elapsed(), 2 * 300 - 50) << "each event waited for the sink";
}

}  // namespace
}  // namespace mnemora::testing

#include "events_test.moc"
