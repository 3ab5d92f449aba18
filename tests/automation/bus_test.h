// BusTest: each test gets a private bus that starts the server (the stand-in server unless
// the fixture names another) on the first call, and client sessions on connections of
// their own, so every session is an apartment.
#pragma once

#include "client/session.h"

#include <QDBusMessage>
#include "tests/automation/private_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace mnemora::testing {

using client::Gadget;

// The error text of a failed result, for assertion messages.
template <typename T>
std::string why(const Result<T>& result) {
    return result ? std::string("ok") : (result.error().detail + QStringLiteral(": ") + result.error().description).toStdString();
}
inline std::string why(const Status& status) {
    return status ? std::string("ok") : (status.error().detail + QStringLiteral(": ") + status.description()).toStdString();
}

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = std::make_unique<PrivateBus>(server(), environment());
        ASSERT_TRUE(bus_->failure().isEmpty()) << bus_->failure().toStdString();
    }
    void TearDown() override {
        instances_.clear();
        bus_.reset();
    }

    // The executable the bus starts, and variables for it.
    virtual QString server() const { return QStringLiteral(MNEMORA_STUB_SERVER_PATH); }
    virtual PrivateBus::Vars environment() const { return {}; }

    PrivateBus& bus() { return *bus_; }

    // A session on a new connection: a new apartment.
    client::Session newSession() { return client::Session(bus_->connect()); }

    // A new instance in `session`'s apartment; the fixture keeps it until the test ends.
    client::MnemGadget& create(client::Session& session) {
        Result<std::unique_ptr<client::MnemGadget>> instance = session.createInstance();
        if (!instance) throw std::runtime_error("no instance: " + why(instance));
        instances_.push_back(std::move(*instance));
        return *instances_.back();
    }

    // A new instance created without the client library, so that nothing but the connection
    // refers to it (a connection closes only when its last reference goes); its path.
    static QString rawInstance(const QDBusConnection& connection) {
        QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
            kServiceName, QStringLiteral("/io/mnemora/MnemoraGadget"), QStringLiteral("io.mnemora.ClassFactory"),
            QStringLiteral("CreateInstance")));
        if (reply.type() != QDBusMessage::ReplyMessage) throw std::runtime_error(reply.errorMessage().toStdString());
        return reply.arguments().value(0).value<QDBusObjectPath>().path();
    }

    // A gadget with the given properties, counts and arrays consistent.
    static Gadget gadget(const QString& name, const std::vector<std::pair<QString, QString>>& properties = {}) {
        Gadget g;
        g.Name = name;
        if (properties.empty()) return g;
        g.TotalProperties = static_cast<qint32>(properties.size());
        g.PropertyID.append(0);
        g.Propity.append(QString());
        g.Caption.append(QString());
        g.ValueAlpha.append(QString());
        g.ValueNum.append(0);
        g.PropSource.append(QString());
        g.PropType.append(0);
        for (const auto& [property, value] : properties) {
            g.PropertyID.append(0);
            g.Propity.append(property);
            g.Caption.append(property);
            g.ValueAlpha.append(value);
            g.ValueNum.append(value.toDouble());
            g.PropSource.append(QStringLiteral("None"));
            g.PropType.append(99);
        }
        return g;
    }

    // The value of property `name` in `g`, or "<none>".
    static QString property(const Gadget& g, const QString& name) {
        for (qsizetype i = 0; i < g.Propity.size() && i < g.ValueAlpha.size(); ++i)
            if (g.Propity.at(i).compare(name, Qt::CaseInsensitive) == 0) return g.ValueAlpha.at(i);
        return QStringLiteral("<none>");
    }

private:
    std::unique_ptr<PrivateBus> bus_;
    std::vector<std::unique_ptr<client::MnemGadget>> instances_;
};

}  // namespace mnemora::testing
