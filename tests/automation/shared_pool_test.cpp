// Two desktops share a team pool on PostgreSQL: servers with roots, registries and buses of
// their own, both mapping P: to one database. What one stores the other recalls once it has
// catalogued the pool, and stores of one new name from both at once lose no write either
// acknowledged (two desktops that look the name up at the same moment each store a gadget);
// a listener on one desktop hears what the other stored.
#include "tests/automation/bus_test.h"
#include "tests/automation/changed_listener.h"
#include "tests/support/postgres_server.h"

#include <QCoreApplication>

#include <array>
#include <future>

namespace mnemora::testing {
namespace {

class SharedPoolTest : public BusTest {
protected:
    void SetUp() override {
        MNEMORA_NEED_POSTGRES();
        for (auto& desk : desks_) {
            desk = std::make_unique<PrivateBus>(QStringLiteral(MNEMORA_SERVER_PATH),
                                                PrivateBus::Vars{{QStringLiteral("MNEMORA_DRIVE_P"),
                                                                  QString::fromLatin1(kDatabaseUri)}});
            ASSERT_TRUE(desk->failure().isEmpty()) << desk->failure().toStdString();
        }
        // A folder of its own per run: the database outlives the test.
        static int run = 0;
        folder_ = QStringLiteral("P:\\T%1_%2\\").arg(QCoreApplication::applicationPid()).arg(++run);
    }
    void TearDown() override {
        instances_.clear();
        for (auto& desk : desks_) desk.reset();
    }

    // A woken instance on desktop `desk`.
    client::MnemGadget& woken(int desk) {
        sessions_.push_back(std::make_unique<client::Session>(desks_[desk]->connect()));
        Result<std::unique_ptr<client::MnemGadget>> instance = sessions_.back()->createInstance();
        if (!instance) throw std::runtime_error("no instance: " + why(instance));
        instances_.push_back(std::move(*instance));
        EXPECT_TRUE(instances_.back()->MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("Team"))));
        return *instances_.back();
    }

    Result<Gadget> memorize(client::MnemGadget& instance, const QString& name, const QString& colour) {
        QString mnp1, mnp2 = QStringLiteral("IN ") + folder_ + QStringLiteral("SHARED.MEM");
        Gadget g1 = gadget(name, {{QStringLiteral("Colour"), colour}}), g2, g3;
        return instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g1, g2, g3);
    }

    std::array<std::unique_ptr<PrivateBus>, 2> desks_;
    std::vector<std::unique_ptr<client::Session>> sessions_;
    std::vector<std::unique_ptr<client::MnemGadget>> instances_;
    QString folder_;
};

TEST_F(SharedPoolTest, WhatOneDesktopStoresTheOtherRecallsOnceItHasCataloguedThePool) {
    client::MnemGadget& first = woken(0);
    client::MnemGadget& second = woken(1);
    Result<Gadget> stored = memorize(first, QStringLiteral("Gizmo"), QStringLiteral("Red"));
    ASSERT_TRUE(stored && stored->Status.isEmpty()) << why(stored);

    // The second desktop catalogues the pool as it would an existing file: that one store
    // reports the pool on disk already and stores nothing.
    Result<Gadget> registers = memorize(second, QStringLiteral("Widget"), QStringLiteral("Blue"));
    ASSERT_TRUE(registers) << why(registers);
    EXPECT_TRUE(registers->Status.contains(QStringLiteral("Already On Disk"))) << registers->Status.toStdString();

    Result<Gadget> found = second.MNIO(QStringLiteral("RECALL"), QStringLiteral("Gizmo"), QStringLiteral("from SHARED.MEM"));
    ASSERT_TRUE(found) << why(found);
    EXPECT_EQ(found->Name, QStringLiteral("Gizmo"));
    EXPECT_EQ(property(*found, QStringLiteral("Colour")), QStringLiteral("Red"));

    // And the other way round.
    Result<Gadget> again = memorize(second, QStringLiteral("Widget"), QStringLiteral("Blue"));
    ASSERT_TRUE(again && again->Status.isEmpty()) << why(again);
    Result<Gadget> back = first.MNIO(QStringLiteral("RECALL"), QStringLiteral("Widget"), QStringLiteral("from SHARED.MEM"));
    ASSERT_TRUE(back) << why(back);
    EXPECT_EQ(property(*back, QStringLiteral("Colour")), QStringLiteral("Blue"));
}

TEST_F(SharedPoolTest, AListenerOnOneDesktopHearsWhatTheOtherStored) {
    client::MnemGadget& first = woken(0);
    (void)woken(1);  // the second desktop's server runs: it listens from its start
    // The listener comes first: the storing server sends a change to the other desktops
    // after it has answered the store, so a listener that came after the first store could
    // still hear that one.
    ChangedListener listener(desks_[1]->connect());
    Result<Gadget> seed = memorize(first, QStringLiteral("Seed"), QStringLiteral("Green"));
    ASSERT_TRUE(seed && seed->Status.isEmpty()) << why(seed);
    Result<Gadget> stored = memorize(first, QStringLiteral("Gizmo"), QStringLiteral("Red"));
    ASSERT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
    // In the order they were stored, as the storing desktop announces them: the pool as its
    // command named it.
    const QList<ChangedListener::Change>& heard = listener.waitFor(2);
    const qint32 ids[] = {seed->ObjectID, stored->ObjectID};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(heard[i].pool, folder_ + QStringLiteral("SHARED.MEM")) << i;
        EXPECT_EQ(heard[i].change, QStringLiteral("stored")) << i;
        EXPECT_EQ(heard[i].ids, QList<qint32>{ids[i]}) << i;
    }
}

TEST_F(SharedPoolTest, StoresOfOneNewNameFromBothDesktopsLoseNoAcknowledgedWrite) {
    client::MnemGadget& first = woken(0);
    client::MnemGadget& second = woken(1);
    ASSERT_TRUE(memorize(first, QStringLiteral("Seed"), QStringLiteral("Green")));
    ASSERT_TRUE(memorize(second, QStringLiteral("Seed"), QStringLiteral("Green")));  // catalogues it

    // Both store "Twin" at once, each from a thread and a connection of its own; each
    // answers its colour and the identifier it was stored under, or why not.
    using Stored = std::pair<QString, qint32>;
    auto storeFrom = [this](int desk, const QString& colour) {
        QDBusConnection connection = desks_[desk]->connect();
        return std::async(std::launch::async, [this, connection, colour]() -> Stored {
            client::Session session(connection);
            Result<std::unique_ptr<client::MnemGadget>> instance = session.createInstance();
            if (!instance) return {QStringLiteral("no instance"), 0};
            (void)(*instance)->MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("Team")));
            for (;;) {
                Result<Gadget> stored = memorize(**instance, QStringLiteral("Twin"), colour);
                if (!stored) return {stored.error().description, 0};
                // Another desktop holding the pool's write lock: the client tries again.
                if (stored->Status.contains(QStringLiteral("locked"))) continue;
                return {stored->Status.isEmpty() ? colour : stored->Status, stored->ObjectID};
            }
        });
    };
    std::future<Stored> red = storeFrom(0, QStringLiteral("Red"));
    std::future<Stored> blue = storeFrom(1, QStringLiteral("Blue"));
    const Stored stores[] = {red.get(), blue.get()};
    ASSERT_EQ(stores[0].first, QStringLiteral("Red"));
    ASSERT_EQ(stores[1].first, QStringLiteral("Blue"));

    // Neither desktop saw the other's gadget when it looked the name up: each stored one of
    // its own (the name is then found twice). Or one came after the other had committed:
    // it updated that gadget, and the name holds the later colour. Either way each desktop
    // finds every identifier acknowledged, whole.
    for (int desk = 0; desk < 2; ++desk) {
        for (const Stored& store : stores) {
            Result<Gadget> twin = (desk ? second : first)
                                      .MNIO(QStringLiteral("RECALLBYID"), QString::number(store.second),
                                            QStringLiteral("from SHARED.MEM"));
            ASSERT_TRUE(twin) << why(twin);
            ASSERT_EQ(twin->Name, QStringLiteral("Twin"));
            const QString colour = property(*twin, QStringLiteral("Colour"));
            if (stores[0].second != stores[1].second) EXPECT_EQ(colour, store.first);
            else EXPECT_TRUE(colour == QLatin1String("Red") || colour == QLatin1String("Blue")) << colour.toStdString();
        }
    }
}

// Database drives that cannot serve: a wrong password, a server that does not answer, SQL in
// the database name (it only names a database that is not there). Each store there fails
// with an error in its result, and the server goes on storing into its other pools.
class BadDatabaseDriveTest : public BusTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }
    PrivateBus::Vars environment() const override {
        const QString port = qEnvironmentVariable("PGPORT", QStringLiteral("5432"));
        const QString host = qEnvironmentVariable("PGHOST", QStringLiteral("localhost"));
        return {{QStringLiteral("MNEMORA_DRIVE_Q"), QStringLiteral("postgresql://postgres:wrong@%1:%2/postgres").arg(host, port)},
                {QStringLiteral("MNEMORA_DRIVE_U"), QStringLiteral("postgresql://127.0.0.1:1/postgres")},
                {QStringLiteral("MNEMORA_DRIVE_R"),
                 QStringLiteral("postgresql://%1:%2/postgres';DROP%20SCHEMA%20public%20CASCADE;--").arg(host, port)}};
    }
    void SetUp() override {
        MNEMORA_NEED_POSTGRES();
        BusTest::SetUp();
    }
};

TEST_F(BadDatabaseDriveTest, EachStoreFailsClearlyAndOtherPoolsServe) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    ASSERT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("Team"))));
    for (const char* drive : {"Q", "U", "R"}) {
        SCOPED_TRACE(drive);
        QString mnp1, mnp2 = QStringLiteral("IN %1:\\TEAM\\BAD.MEM").arg(QLatin1String(drive));
        Gadget g1 = gadget(QStringLiteral("Lost"), {{QStringLiteral("Colour"), QStringLiteral("Grey")}}), g2, g3;
        Result<Gadget> refused = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g1, g2, g3);
        ASSERT_TRUE(refused) << why(refused);
        EXPECT_FALSE(refused->Status.isEmpty()) << "a store on a drive that cannot serve reported success";

        QString local = QStringLiteral("IN D:\\LOCAL.MEM"), none;
        Gadget kept = gadget(QStringLiteral("Kept"), {{QStringLiteral("Colour"), QString::fromLatin1(drive)}});
        Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), none, local, kept, g2, g3);
        ASSERT_TRUE(stored && stored->Status.isEmpty()) << why(stored) << (stored ? stored->Status.toStdString() : "");
    }
}

}  // namespace
}  // namespace mnemora::testing
