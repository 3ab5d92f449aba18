// A pool that another program holds locked: the client writing into it waits for the lock,
// and meanwhile the server goes on serving every other client.
#include "tests/automation/bus_test.h"

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

namespace mnemora::testing {
namespace {

class LockedPoolTest : public BusTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }

    // A woken instance on a connection of its own that has stored one gadget in `pool`.
    client::MnemGadget& wokenWith(client::Session& session, const QString& pool) {
        client::MnemGadget& instance = create(session);
        EXPECT_TRUE(instance.MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("LockTest"))));
        QString mnp1, mnp2 = QStringLiteral("IN D:\\") + pool;
        Gadget first = gadget(QStringLiteral("First"), {{QStringLiteral("Colour"), QStringLiteral("Red")}}), g2, g3;
        Result<Gadget> stored = instance.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, first, g2, g3);
        EXPECT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
        return instance;
    }
};

TEST_F(LockedPoolTest, AWriterWaitingForALockLeavesOtherClientsServed) {
    client::Session writerSession = newSession();
    (void)wokenWith(writerSession, QStringLiteral("LOCKED.MEM"));
    client::Session readerSession = newSession();
    client::MnemGadget& reader = wokenWith(readerSession, QStringLiteral("FREE.MEM"));

    // Another program takes the write lock of the writer's pool.
    sqlite3* other = nullptr;
    const QByteArray path = (bus().driveD() + QStringLiteral("/LOCKED.MEM")).toUtf8();
    ASSERT_EQ(sqlite3_open(path.constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // The writer stores on a thread of its own (a blocking call) while the lock is held.
    QDBusConnection connection = bus().connect();
    std::future<QString> written = std::async(std::launch::async, [connection] {
        client::Session session(connection);
        Result<std::unique_ptr<client::MnemGadget>> instance = session.createInstance();
        if (!instance) return QStringLiteral("no instance");
        (void)(*instance)->MNIO(QStringLiteral("WAKEUP"), {}, {}, gadget(QStringLiteral("LockTest")));
        QString mnp1, mnp2 = QStringLiteral("IN D:\\LOCKED.MEM");
        Gadget second = gadget(QStringLiteral("Second"), {{QStringLiteral("Colour"), QStringLiteral("Blue")}}), g2, g3;
        Result<Gadget> stored = (*instance)->MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, second, g2, g3);
        if (!stored) return stored.error().description;
        return stored->Status.isEmpty() ? QStringLiteral("stored") : stored->Status;
    });
    // Give the writer time to meet the lock; then the reader's calls are answered while the
    // writer still waits (the lock is released only after them).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 5; ++i) {
        Result<Gadget> found = reader.MNIO(QStringLiteral("RECALL"), QStringLiteral("First"), QStringLiteral("from FREE.MEM"));
        ASSERT_TRUE(found) << why(found);
        EXPECT_EQ(found->Name, QStringLiteral("First"));
    }
    EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the writer gave up before the reader was served: " << written.get().toStdString();

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(written.get(), QStringLiteral("stored")) << "the write went through once the lock was gone";
}

}  // namespace
}  // namespace mnemora::testing
