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

    // Another program takes the write lock of `pool` on drive D:; its handle, to commit.
    sqlite3* lockFromOutside(const QString& pool) {
        sqlite3* other = nullptr;
        const QByteArray path = (bus().driveD() + QLatin1Char('/') + pool).toUtf8();
        EXPECT_EQ(sqlite3_open(path.constData(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        return other;
    }

    // A client on a connection and a thread of its own stores a gadget into LOCKED.MEM (a
    // blocking call); "stored", or why not.
    std::future<QString> writeIntoLockedPool() {
        QDBusConnection connection = bus().connect();
        return std::async(std::launch::async, [connection] {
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
    }
};

TEST_F(LockedPoolTest, AWriterWaitingForALockLeavesOtherClientsServed) {
    client::Session writerSession = newSession();
    (void)wokenWith(writerSession, QStringLiteral("LOCKED.MEM"));
    client::Session readerSession = newSession();
    client::MnemGadget& reader = wokenWith(readerSession, QStringLiteral("FREE.MEM"));

    sqlite3* other = lockFromOutside(QStringLiteral("LOCKED.MEM"));
    // The writer stores on a thread of its own (a blocking call) while the lock is held.
    std::future<QString> written = writeIntoLockedPool();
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

// The same from inside the reader's own call: the writer starts while the reader's RECALL is
// suspended in its event handler, and that RECALL is still answered first.
TEST_F(LockedPoolTest, AWriterWaitingOnALockedPoolDelaysOnlyItself) {
    client::Session writerSession = newSession();
    (void)wokenWith(writerSession, QStringLiteral("LOCKED.MEM"));
    client::Session readerSession = newSession();
    client::MnemGadget& reader = wokenWith(readerSession, QStringLiteral("FREE.MEM"));

    sqlite3* other = lockFromOutside(QStringLiteral("LOCKED.MEM"));

    // While the reader's RECALL waits on its handler, the writer begins storing into the
    // locked pool (a blocking call, on a thread of its own) and meets the lock.
    std::future<QString> written;
    client::EventSink sink;
    sink.Backtalk2 = [&](Gadget&) {
        if (written.valid()) return;
        written = writeIntoLockedPool();
        spin(500);  // time for the writer to meet the lock
    };
    Result<quint32> cookie = reader.Advise(sink);
    ASSERT_TRUE(cookie) << why(cookie);

    Result<Gadget> found = reader.MNIO(QStringLiteral("RECALL"), QStringLiteral("First"), QStringLiteral("from FREE.MEM"));
    ASSERT_TRUE(found) << why(found);
    EXPECT_EQ(found->Name, QStringLiteral("First"));
    ASSERT_TRUE(written.valid());
    EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the reader was answered only once the writer had finished";

    // The reader also writes into its own pool while the writer waits.
    ASSERT_TRUE(reader.Unadvise(*cookie));
    QString mnp1, mnp2 = QStringLiteral("IN D:\\FREE.MEM");
    Gadget more = gadget(QStringLiteral("More"), {{QStringLiteral("Colour"), QStringLiteral("Green")}}), g2, g3;
    Result<Gadget> stored = reader.MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, more, g2, g3);
    ASSERT_TRUE(stored && stored->Status.isEmpty()) << why(stored);
    EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(written.get(), QStringLiteral("stored")) << "the write went through once the lock was gone";
}

// Every instance saves its trace into the one trace file. A save that finds another one
// holding that file is put off to a later command, so the client is answered without
// waiting for it, and nothing of the trace is lost: the put-off entries go with the next
// save once the file is free.
TEST_F(LockedPoolTest, ATraceSaveThatFindsTheTraceFileHeldIsPutOff) {
    client::Session session = newSession();
    client::MnemGadget& instance = wokenWith(session, QStringLiteral("FREE.MEM"));
    const auto traceHeld = [&] {
        Result<Gadget> trace = instance.MNIO(QStringLiteral("DEBUGQXB"), QStringLiteral("TRACE"));
        return trace ? trace->TotalProperties : -1;
    };
    const auto recall = [&] {
        Result<Gadget> found = instance.MNIO(QStringLiteral("RECALL"), QStringLiteral("First"), QStringLiteral("from FREE.MEM"));
        ASSERT_TRUE(found && found->Name == QStringLiteral("First")) << why(found);
    };
    recall();  // the waking and the first store filled the trace: it has been saved

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((bus().folder() + QStringLiteral("/app/TRACE.QXB")).toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    int held = 0;
    for (int i = 0; i < 12 && held < 64; ++i) {
        recall();
        held = traceHeld();
    }
    EXPECT_GE(held, 64) << "a save waited for the held file (or failed and dropped the trace)";
    EXPECT_LT(held, 256);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

    recall();
    EXPECT_LT(traceHeld(), 64) << "the next command saves what was put off";
    sqlite3_stmt* largest = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM Props GROUP BY ObjectID)", -1,
                                 &largest, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(largest), SQLITE_ROW);
    EXPECT_GE(sqlite3_column_int(largest, 0), held) << "the put-off entries were saved together";
    sqlite3_finalize(largest);
    sqlite3_close(other);
}

}  // namespace
}  // namespace mnemora::testing
