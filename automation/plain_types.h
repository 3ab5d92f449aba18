// The records of the plain interface (io.mnemora.Memory1) as they travel on the bus: a
// property to store (ss), a gadget to store with its header (a{sv}a(ss)), and a recalled
// property (ssd: name, text value, numeric value). registerPlainTypes() must run once per
// process before any call carries them.
#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace mnemora::bus {

struct PlainProperty {
    QString name;
    QString value;
    friend bool operator==(const PlainProperty&, const PlainProperty&) = default;
};

struct PlainGadget {
    QVariantMap header;
    QList<PlainProperty> properties;
};

struct RecalledProperty {
    QString name;
    QString value;
    double number = 0;
};

using PlainProperties = QList<PlainProperty>;
using PlainGadgets = QList<PlainGadget>;
using RecalledProperties = QList<RecalledProperty>;

QDBusArgument& operator<<(QDBusArgument& argument, const PlainProperty& property);
const QDBusArgument& operator>>(const QDBusArgument& argument, PlainProperty& property);
QDBusArgument& operator<<(QDBusArgument& argument, const PlainGadget& gadget);
const QDBusArgument& operator>>(const QDBusArgument& argument, PlainGadget& gadget);
QDBusArgument& operator<<(QDBusArgument& argument, const RecalledProperty& property);
const QDBusArgument& operator>>(const QDBusArgument& argument, RecalledProperty& property);

// Idempotent.
void registerPlainTypes();

}  // namespace mnemora::bus

Q_DECLARE_METATYPE(mnemora::bus::PlainProperty)
Q_DECLARE_METATYPE(mnemora::bus::PlainGadget)
Q_DECLARE_METATYPE(mnemora::bus::RecalledProperty)
