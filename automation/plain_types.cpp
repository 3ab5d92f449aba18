/*
 * Marshals the plain interface's records to and from QDBusArgument and registers them with Qt's
 * type system. Each write/read pair must stream the members in the same order, since that order is
 * the wire signature: (ss), (a{sv}a(ss)) and (ssd).
 */
#include "automation/plain_types.h"

#include <QDBusMetaType>

namespace mnemora::bus {

QDBusArgument& operator<<(QDBusArgument& argument, const PlainProperty& p) {
    argument.beginStructure();
    argument << p.name << p.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PlainProperty& p) {
    argument.beginStructure();
    argument >> p.name >> p.value;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const PlainGadget& g) {
    argument.beginStructure();
    argument << g.header << g.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PlainGadget& g) {
    argument.beginStructure();
    argument >> g.header >> g.properties;
    argument.endStructure();
    return argument;
}

// The double goes last, giving the d of (ssd) that plainResult's property list carries.
QDBusArgument& operator<<(QDBusArgument& argument, const RecalledProperty& p) {
    argument.beginStructure();
    argument << p.name << p.value << p.number;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RecalledProperty& p) {
    argument.beginStructure();
    argument >> p.name >> p.value >> p.number;
    argument.endStructure();
    return argument;
}

void registerPlainTypes() {
    // A function-local static runs its initializer once, even under concurrent calls, so repeated
    // calls do no further work.
    static const bool once = [] {
        qDBusRegisterMetaType<PlainProperty>();
        qDBusRegisterMetaType<PlainProperties>();
        qDBusRegisterMetaType<PlainGadget>();
        qDBusRegisterMetaType<PlainGadgets>();
        qDBusRegisterMetaType<RecalledProperty>();
        qDBusRegisterMetaType<RecalledProperties>();
        // QList<int> and QList<QVariantList> are registered here too, so that calls carrying them
        // marshal without further setup.
        qDBusRegisterMetaType<QList<int>>();
        // The names the generated adaptor and slots may spell the lists with.
        qRegisterMetaType<PlainProperties>("mnemora::bus::PlainProperties");
        qRegisterMetaType<PlainGadgets>("mnemora::bus::PlainGadgets");
        qRegisterMetaType<RecalledProperties>("mnemora::bus::RecalledProperties");
        qDBusRegisterMetaType<QList<QVariantList>>();
        return true;
    }();
    (void)once;
}

}  // namespace mnemora::bus
