// ChangedListener: collects the Changed signals of the plain interface that one connection
// hears, for tests that check what reaches a listener.
#pragma once

#include "tests/automation/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>

namespace mnemora::testing {

class ChangedListener : public QObject {
    Q_OBJECT
public:
    struct Change {
        QString pool, change;
        QList<qint32> ids;
    };
    explicit ChangedListener(QDBusConnection connection) : connection_(connection) {
        connection_.connect(kServiceName, QStringLiteral("/io/mnemora/Memory"), QStringLiteral("io.mnemora.Memory1"),
                            QStringLiteral("Changed"), this, SLOT(changed(QString, QString, QDBusMessage)));
    }
    // Runs the event loop until `count` changes have arrived.
    const QList<Change>& waitFor(qsizetype count) {
        while (heard.size() < count) spin(20);
        return heard;
    }
    QList<Change> heard;

public Q_SLOTS:
    void changed(const QString& pool, const QString& change, const QDBusMessage& message) {
        QList<qint32> ids;
        message.arguments().value(2).value<QDBusArgument>() >> ids;
        heard.append({pool, change, ids});
    }

private:
    QDBusConnection connection_;
};

}  // namespace mnemora::testing
