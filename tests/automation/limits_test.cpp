// The server's bounds on what one client may do: calls nested from inside event handlers,
// the number of client connections, instances per connection and open recordsets per
// instance. Beyond each bound the one call is refused with its own error, and the server,
// the client's apartment and every other client go on.
#include "tests/automation/bus_test.h"

#include "client/pending_call.h"

#include <functional>

namespace mnemora::testing {
namespace {

// A real server on which RECALL "Widget" finds a stored gadget, so that each RECALL raises
// its events the way a client's does in use.
class NestingTest : public BusTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }

    void wake(client::MnemGadget& instance) {
        ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("LimitsApp"))));
    }
    void storeWidget(client::MnemGadget& instance) {
        QString mnp1, mnp2 = QStringLiteral("IN D:\\ONE.MEM");
        Gadget widget = gadget(QStringLiteral("Widget"), {{QStringLiteral("Colour"), QStringLiteral("Red")}});
        Gadget g2, g3;
        Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, widget, g2, g3);
        ASSERT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
    }

    // Each Backtalk2 handler calls RECALL again until a call is refused. `meanwhile` runs
    // inside the deepest handler, right after the refusal. Returns the refused call's level
    // (the outermost call is level 1) and its error.
    std::pair<int, Error> nestUntilRefused(client::MnemGadget& instance, const std::function<void()>& meanwhile) {
        int level = 1;
        bool refused = false;
        Error refusal;
        int refusedLevel = 0;
        client::EventSink sink;
        sink.Backtalk2 = [&](Gadget&) {
            if (refused) return;
            ++level;
            Result<Gadget> inner = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
            if (!inner && !refused) {
                refused = true;
                refusal = inner.error();
                refusedLevel = level;
                meanwhile();
            }
            --level;
        };
        Result<quint32> cookie = instance.Advise(sink);
        EXPECT_TRUE(cookie) << why(cookie);
        Result<Gadget> outer = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
        EXPECT_TRUE(outer) << why(outer);
        EXPECT_EQ(outer.valueOr({}).Name, QStringLiteral("Widget"));
        if (cookie) {
            EXPECT_TRUE(instance.Unadvise(*cookie));
        }
        return {refusedLevel, refusal};
    }
};

TEST_F(NestingTest, The65thNestedRecallIsRefusedWhileOtherClientsAreServed) {
    client::Session session = newSession();
    client::Session otherSession = newSession();
    client::MnemGadget& instance = create(session);
    client::MnemGadget& other = create(otherSession);
    wake(instance);
    storeWidget(instance);
    wake(other);  // after the store, so that its catalogue holds the pool
    const qint64 pid = bus().serverPid();

    QString servedMeanwhile;
    auto [level, error] = nestUntilRefused(instance, [&] {
        Result<Gadget> served = other.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
        servedMeanwhile = served ? served->Name : QString::fromStdString(why(served));
    });
    EXPECT_EQ(level, 65);
    EXPECT_TRUE(client::isError(error, bus::errors::kTooDeep)) << error.detail.toStdString();
    EXPECT_EQ(error.description, QStringLiteral("Calls nested too deeply: at most 64 levels per client"));
    EXPECT_EQ(servedMeanwhile, QStringLiteral("Widget")) << "another client was served at the deepest level";

    // The same apartment nests as deep again, and everything else still works.
    EXPECT_EQ(nestUntilRefused(instance, [] {}).first, 65);
    EXPECT_EQ(bus().serverPid(), pid);
    Result<Gadget> after = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(after) << why(after);
    EXPECT_EQ(after->Name, QStringLiteral("Widget"));
    EXPECT_TRUE(other.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("STATUS")));
}

// Without a bound per client, the server's stack still bounds the nesting: the call that
// would leave too little of it is refused, and the process lives on.
class UnboundedNestingTest : public NestingTest {
protected:
    PrivateBus::Vars environment() const override {
        return {{QStringLiteral("MNEMORA_MAX_NESTING"), QStringLiteral("1000000")}};
    }
};

TEST_F(UnboundedNestingTest, TheStackBoundRefusesBeforeTheStackEnds) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    wake(instance);
    storeWidget(instance);
    const qint64 pid = bus().serverPid();

    auto [level, error] = nestUntilRefused(instance, [] {});
    EXPECT_GT(level, 65);
    EXPECT_TRUE(client::isError(error, bus::errors::kTooDeep)) << error.detail.toStdString();
    EXPECT_TRUE(error.description.contains(QLatin1String("stack"))) << error.description.toStdString();
    EXPECT_EQ(bus().serverPid(), pid);
    Result<Gadget> after = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"));
    ASSERT_TRUE(after) << why(after);
    EXPECT_EQ(after->Name, QStringLiteral("Widget"));
}

class ApartmentLimitTest : public BusTest {
protected:
    PrivateBus::Vars environment() const override {
        return {{QStringLiteral("MNEMORA_MAX_APARTMENTS"), QStringLiteral("2")}};
    }
};

TEST_F(ApartmentLimitTest, AClientBeyondTheLimitIsToldTheServerIsFullAndTheOthersGoOn) {
    client::Session first = newSession();
    client::Session second = newSession();
    client::MnemGadget& a = create(first);
    Result<std::unique_ptr<client::MnemGadget>> b = second.createInstance();
    ASSERT_TRUE(b) << why(b);

    client::Session third = newSession();
    Result<std::unique_ptr<client::MnemGadget>> refused = third.createInstance();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(client::isError(refused.error(), bus::errors::kServerFull)) << why(refused);
    EXPECT_TRUE(refused.error().description.contains(QLatin1String("at most 2 client connections")))
        << why(refused);

    // The clients already served go on, a second instance of one of them included.
    EXPECT_EQ(a.MNIO(QStringLiteral("RECALL"), QStringLiteral("x")).valueOr({}).Name, QStringLiteral("Stub RECALL"));
    EXPECT_EQ((*b)->Echo(QStringLiteral("still here")).valueOr({}), QStringLiteral("still here"));
    EXPECT_TRUE(first.createInstance());

    // Once a client has gone there is room again.
    ASSERT_TRUE((*b)->Release());
    Result<std::unique_ptr<client::MnemGadget>> admitted = third.createInstance();
    ASSERT_TRUE(admitted) << why(admitted);
    EXPECT_EQ((*admitted)->Echo(QStringLiteral("in")).valueOr({}), QStringLiteral("in"));
}

class HoldingLimitsTest : public BusTest {
protected:
    PrivateBus::Vars environment() const override {
        return {{QStringLiteral("MNEMORA_MAX_INSTANCES"), QStringLiteral("3")},
                {QStringLiteral("MNEMORA_MAX_RECORDSETS"), QStringLiteral("2")}};
    }
};

TEST_F(HoldingLimitsTest, TakingOneMoreThanTheBoundIsRefusedUntilOneIsGivenBack) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    std::vector<std::unique_ptr<client::MnemGadget>> instances;
    std::vector<std::unique_ptr<client::Recordset>> recordsets;

    struct Bound {
        const char* what;
        int most;
        const char* error;
        std::function<Status()> take;  // takes one more of the thing
        std::function<Status()> giveBack;
    } bounds[] = {
        {"recordsets per instance", 2, bus::errors::kTooManyRecordsets,
         [&]() -> Status {
             Result<Gadget> result = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("SELECT Name FROM Objects"));
             if (!result) return result.error();
             Result<std::unique_ptr<client::Recordset>> opened = instance.openRecordset(*result);
             if (!opened) return opened.error();
             recordsets.push_back(std::move(*opened));
             return Status::ok();
         },
         [&]() -> Status {
             Status closed = recordsets.back()->close();
             recordsets.pop_back();
             return closed;
         }},
        {"instances per connection", 3, bus::errors::kTooManyInstances,
         [&]() -> Status {
             Result<std::unique_ptr<client::MnemGadget>> created = session.createInstance();
             if (!created) return created.error();
             instances.push_back(std::move(*created));
             return Status::ok();
         },
         [&]() -> Status {
             Status released = instances.back()->Release();
             instances.pop_back();
             return released;
         }},
    };
    // Recordsets first: giving an instance back ends the apartment at its next MNIO.
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.what);
        // The fixture's own instance counts among the connection's.
        const int already = bound.error == bus::errors::kTooManyInstances ? 1 : 0;
        for (int i = already; i < bound.most; ++i) {
            Status taken = bound.take();
            ASSERT_TRUE(taken) << i << why(taken);
        }
        Status beyond = bound.take();
        ASSERT_FALSE(beyond);
        EXPECT_TRUE(client::isError(beyond.error(), bound.error)) << why(beyond);
        EXPECT_TRUE(beyond.description().contains(QString::number(bound.most))) << why(beyond);

        EXPECT_TRUE(instance.Echo(QStringLiteral("alive"))) << "the instance goes on after a refusal";
        ASSERT_TRUE(bound.giveBack());
        EXPECT_TRUE(bound.take()) << "room again once one was given back";
    }
}

}  // namespace
}  // namespace mnemora::testing
