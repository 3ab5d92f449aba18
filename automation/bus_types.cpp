/*
 * Marshals Gadget in the field order of kGadgetSignature and gives upper estimates of message
 * sizes. A string costs eight bytes plus its UTF-8 length; an array costs eight bytes plus eight
 * per fixed-size element. Callers can then refuse an answer before the bus would.
 */
#include "automation/bus_types.h"

#include <QDBusMetaType>
#include <QVariant>

namespace mnemora::bus {

// These fields go in the same order as operator>> reads them and as kGadgetSignature lists them;
// changing one order breaks the other two.
QDBusArgument& operator<<(QDBusArgument& argument, const Gadget& g) {
    argument.beginStructure();
    argument << g.RS << g.ObjectID << g.Level << g.GAppName << g.Container << g.Type << g.Name << g.Tag
             << g.TotalProperties << g.TotalMethods << g.PropertyID << g.Propity << g.Caption << g.ValueAlpha
             << g.ValueNum << g.PropSource << g.PropType << g.MethodID << g.MethType << g.Method << g.MethAction
             << g.Status;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Gadget& g) {
    argument.beginStructure();
    argument >> g.RS >> g.ObjectID >> g.Level >> g.GAppName >> g.Container >> g.Type >> g.Name >> g.Tag >>
        g.TotalProperties >> g.TotalMethods >> g.PropertyID >> g.Propity >> g.Caption >> g.ValueAlpha >>
        g.ValueNum >> g.PropSource >> g.PropType >> g.MethodID >> g.MethType >> g.Method >> g.MethAction >>
        g.Status;
    argument.endStructure();
    return argument;
}

void registerBusTypes() {
    // A function-local static is initialized only once, even with concurrent callers, so the
    // registrations run once per process.
    static const bool once = [] {
        qDBusRegisterMetaType<Gadget>();
        qDBusRegisterMetaType<QList<Gadget>>();
        qDBusRegisterMetaType<Rows>();
        return true;
    }();
    (void)once;
}

namespace {

// A string costs its length word, its UTF-8 bytes, the terminator and alignment; fixed-size
// values at most eight bytes with their alignment.
qint64 textSize(const QString& text) { return 8 + utf8Size(text); }

qint64 textsSize(const QStringList& texts) {
    qint64 size = 8;
    for (const QString& text : texts) size += textSize(text);
    return size;
}

template <typename List>
qint64 fixedSize(const List& values) {
    // Eight bytes per element covers the widest element type, double, so lists of qint16 or qint32
    // are overestimated rather than under.
    return 8 + 8 * static_cast<qint64>(values.size());
}

qint64 valueSize(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QString) return 16 + textSize(value.toString());
    if (value.metaType().id() == QMetaType::QByteArray) return 16 + value.toByteArray().size();
    if (value.metaType().id() == QMetaType::QStringList) return 16 + textsSize(value.toStringList());
    // Numbers, and nested values a client sent in: those came within one message already.
    return 32;
}

}  // namespace

qint64 utf8Size(QStringView text) {
    qint64 size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes: two for each half.
        size += u < 0x80 ? 1 : (u < 0x800 || QChar::isSurrogate(u)) ? 2 : 3;
    }
    return size;
}

qint64 wireSize(const Gadget& g) {
    return 64 + textSize(g.RS.path()) + textSize(g.GAppName) + textSize(g.Container) + textSize(g.Type) +
           textSize(g.Name) + textSize(g.Tag) + textSize(g.Status) + fixedSize(g.PropertyID) + textsSize(g.Propity) +
           textsSize(g.Caption) + textsSize(g.ValueAlpha) + fixedSize(g.ValueNum) + textsSize(g.PropSource) +
           fixedSize(g.PropType) + fixedSize(g.MethodID) + textsSize(g.MethType) + textsSize(g.Method) +
           textsSize(g.MethAction);
}

qint64 wireSize(const QVariantList& values) {
    // The list's own eight bytes come first, then each value as valueSize() charges it. For ["ab",
    // 5]: 8 + (16 + 8 + 2) + 32 = 66.
    qint64 size = 8;
    for (const QVariant& value : values) size += valueSize(value);
    return size;
}

}  // namespace mnemora::bus
