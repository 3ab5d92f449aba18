// A Gadget record as the server receives it in MNIO: the input is the body of a method call
// whose signature is the record's. libdbus checks the message as a receiving connection
// does, then it travels over a real peer connection to a Qt object, so Qt's demarshaller and
// the record's operator>> read it exactly as the server's adaptor does. The record then
// goes through fromBus, back through toBus (nothing may be lost), and is stored with
// MEMORIZE, where counts that disagree with the arrays meet the routines' checked reads.
#include "automation/bus_types.h"
#include "automation/gadget_marshal.h"
#include "tests/fuzz/command_sandbox.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusServer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

using namespace mnemora;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_gadget: %s\n", what);
    std::abort();
}

// The object the fuzzer calls: keeps the last record it was given.
class Receiver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.mnemora.Fuzz")

public:
    std::optional<bus::Gadget> take() {
        QMutexLocker lock(&mutex_);
        std::optional<bus::Gadget> record = std::move(last_);
        last_.reset();
        return record;
    }

public Q_SLOTS:
    void Take(const mnemora::bus::Gadget& gadget) {
        QMutexLocker lock(&mutex_);
        last_ = gadget;
    }

private:
    QMutex mutex_;
    std::optional<bus::Gadget> last_;
};

class NoRecordsets final : public automation::RecordsetExports {
public:
    QDBusObjectPath exportRecordset(const std::shared_ptr<engine::Recordset>&) override {
        return QDBusObjectPath(QStringLiteral("/"));
    }
    std::shared_ptr<engine::Recordset> exportedRecordset(const QDBusObjectPath&) const override { return nullptr; }
};

// The Qt side lives in a thread of its own with an event loop, as the server's objects do;
// the fuzzer's thread is the client and blocks on each call.
class Peer {
public:
    Peer() {
        static int argc = 1;
        static char name[] = "fuzz_gadget";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        bus::registerBusTypes();
        if (!dir_.isValid()) fail("no temporary folder");
        thread_.start();
        receiver_.moveToThread(&thread_);
        const QString address = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
        QMetaObject::invokeMethod(
            &receiver_,
            [this, address] {
                server_ = new QDBusServer(address);
                QObject::connect(server_, &QDBusServer::newConnection, server_, [this](const QDBusConnection& c) {
                    QDBusConnection connection(c);
                    connection.registerObject(QStringLiteral("/fuzz"), &receiver_, QDBusConnection::ExportAllSlots);
                });
            },
            Qt::BlockingQueuedConnection);
        if (!server_->isConnected()) fail("the peer server did not start");

        DBusError error;
        dbus_error_init(&error);
        client_ = dbus_connection_open_private(server_->address().toUtf8().constData(), &error);
        if (!client_) fail(error.message);
        dbus_connection_set_exit_on_disconnect(client_, false);
    }

    // The record the server read from a call with `body`, or nullopt when the message is not
    // one a connection would accept, or the server refused the call.
    std::optional<bus::Gadget> deliver(const uint8_t* body, size_t size) {
        const QByteArray wire = header() + QByteArray(reinterpret_cast<const char*>(body), qsizetype(size));
        quint32 bodyLength = quint32(size);
        QByteArray message = wire;
        std::memcpy(message.data() + 4, &bodyLength, 4);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* call = dbus_message_demarshal(message.constData(), int(message.size()), &error);
        if (!call) {
            dbus_error_free(&error);
            return std::nullopt;
        }
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(client_, call, 60000, &error);
        dbus_message_unref(call);
        if (!reply) {
            if (!dbus_connection_get_is_connected(client_)) fail("the peer dropped the connection");
            if (std::strcmp(error.name, DBUS_ERROR_NO_REPLY) == 0) fail("no reply: the server hangs on the record");
            dbus_error_free(&error);
            return std::nullopt;
        }
        dbus_message_unref(reply);
        return receiver_.take();
    }

private:
    // A marshalled call to Take with one empty record: its header, body cut off.
    QByteArray header() {
        if (!header_.isEmpty()) return header_;
        DBusMessage* m = dbus_message_new_method_call(nullptr, "/fuzz", "io.mnemora.Fuzz", "Take");
        DBusMessageIter args, record, array;
        dbus_message_iter_init_append(m, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &record);
        const char* root = "/";
        const char* empty = "";
        dbus_int32_t zero32 = 0;
        dbus_int16_t zero16 = 0;
        dbus_message_iter_append_basic(&record, DBUS_TYPE_OBJECT_PATH, &root);
        dbus_message_iter_append_basic(&record, DBUS_TYPE_INT32, &zero32);
        dbus_message_iter_append_basic(&record, DBUS_TYPE_INT16, &zero16);
        for (int i = 0; i < 5; ++i) dbus_message_iter_append_basic(&record, DBUS_TYPE_STRING, &empty);
        dbus_message_iter_append_basic(&record, DBUS_TYPE_INT32, &zero32);
        dbus_message_iter_append_basic(&record, DBUS_TYPE_INT32, &zero32);
        for (const char* element : {"i", "s", "s", "s", "d", "s", "n", "i", "s", "s", "s"}) {
            dbus_message_iter_open_container(&record, DBUS_TYPE_ARRAY, element, &array);
            dbus_message_iter_close_container(&record, &array);
        }
        dbus_message_iter_append_basic(&record, DBUS_TYPE_STRING, &empty);
        dbus_message_iter_close_container(&args, &record);
        // The signature Qt dispatches on is the one the record's operator<< writes.
        const QByteArray dispatched = QDBusMetaType::typeToSignature(QMetaType::fromType<bus::Gadget>());
        if (dispatched != dbus_message_get_signature(m)) {
            std::fprintf(stderr, "signature %s\n", dbus_message_get_signature(m));
            fail("template signature");
        }
        dbus_message_set_serial(m, 1);
        char* bytes = nullptr;
        int length = 0;
        if (!dbus_message_marshal(m, &bytes, &length)) fail("template marshal");
        quint32 bodyLength = 0;
        std::memcpy(&bodyLength, bytes + 4, 4);
        header_ = QByteArray(bytes, length - int(bodyLength));
        dbus_free(bytes);
        dbus_message_unref(m);
        return header_;
    }

    QTemporaryDir dir_;
    QThread thread_;
    Receiver receiver_;
    QDBusServer* server_ = nullptr;
    DBusConnection* client_ = nullptr;
    QByteArray header_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Peer* peer = new Peer;  // lives as long as the process: its thread must not end
    static std::unique_ptr<fuzzing::CommandSandbox> sandbox;
    static int stored = 0;

    std::optional<bus::Gadget> received = peer->deliver(data, size);
    if (!received) return 0;
    const bus::Gadget& b = *received;
    if (bus::wireSize(b) < qint64(size)) fail("wireSize is below the record's size on the wire");

    NoRecordsets exports;
    store::Gadget g = automation::fromBus(b, exports);
    bus::Gadget back = automation::toBus(g, exports);
    back.RS = b.RS;
    if (!(back == b)) fail("the record changed on its way through the server's form");

    if (!sandbox || ++stored % 256 == 0) {
        sandbox.reset();
        sandbox = fuzzing::CommandSandbox::create();
    }
    QString clause;
    (void)sandbox->memorize(g, clause);
    sandbox->clearRecords();
    return 0;
}

#include "fuzz_gadget.moc"
