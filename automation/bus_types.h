// The records as they travel on the bus: the Gadget struct of the type library and the row
// lists of a recordset, with their D-Bus marshalling. Server and client both speak these;
// registerBusTypes() must run once per process before any call carries them.
#pragma once

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace mnemora::bus {

// The D-Bus signature of a Gadget.
inline constexpr char kGadgetSignature[] = "(oinsssssiiaiasasasadasanaiasasass)";

// The 22 fields in their public order. RS is "/" when the record carries no recordset; an
// empty list is an array that was never dimensioned.
struct Gadget {
    QDBusObjectPath RS{QStringLiteral("/")};
    qint32 ObjectID = 0;
    qint16 Level = 0;
    QString GAppName;
    QString Container;
    QString Type;
    QString Name;
    QString Tag;
    qint32 TotalProperties = 0;
    qint32 TotalMethods = 0;
    QList<qint32> PropertyID;
    QStringList Propity;
    QStringList Caption;
    QStringList ValueAlpha;
    QList<double> ValueNum;
    QStringList PropSource;
    QList<qint16> PropType;
    QList<qint32> MethodID;
    QStringList MethType;
    QStringList Method;
    QStringList MethAction;
    QString Status;

    bool hasRecordset() const { return RS.path() != QLatin1String("/"); }
    friend bool operator==(const Gadget&, const Gadget&) = default;
};

// Rows of field values, as a recordset's GetRows returns them.
using Rows = QList<QVariantList>;

QDBusArgument& operator<<(QDBusArgument& argument, const Gadget& gadget);
const QDBusArgument& operator>>(const QDBusArgument& argument, Gadget& gadget);

// Registers Gadget and Rows with Qt's type system and the D-Bus marshaller. Idempotent.
void registerBusTypes();

// An upper estimate of the bytes a Gadget takes in a message, so that a reply the bus
// would refuse is never sent.
qint64 wireSize(const Gadget& gadget);
qint64 wireSize(const QVariantList& values);
// The length of `text` in UTF-8, as the bus carries it.
qint64 utf8Size(QStringView text);

}  // namespace mnemora::bus

Q_DECLARE_METATYPE(mnemora::bus::Gadget)
