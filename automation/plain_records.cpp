/*
 * Converts between the plain bus interface's records and store::Gadget. gadgetFromPlain checks a
 * header map and a property list, then fills a gadget. plainResult and plainResultSize read a
 * gadget back as an a{sv} map and bound that map's message size. failureOf sorts a result's Name
 * and Status into an error or a success. Building checks the header, the property count and the
 * property names before it writes any property array, so a refused build reports only the first
 * problem it meets.
 */
#include "automation/plain_records.h"

#include "automation/bus_errors.h"
#include "automation/bus_types.h"
#include "base/protocol_texts.h"

#include <QDBusArgument>

#include <limits>

namespace mnemora::automation {

namespace {

const QStringList kTextKeys = {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Container"),
                               QStringLiteral("GAppName"), QStringLiteral("Tag")};

// Returns the gadget string member that a header key sets, or null, so that the caller tries Level
// next and then refuses the key.
QString* textField(store::Gadget& g, const QString& key) {
    if (key == u"Name") return &g.Name;
    if (key == u"Type") return &g.Type;
    if (key == u"Container") return &g.Container;
    if (key == u"GAppName") return &g.GAppName;
    if (key == u"Tag") return &g.Tag;
    return nullptr;
}

// Only integer meta types count: Bool, floating types and strings fail, so 12.0 or "12" is refused
// for Level.
bool isInteger(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A value still held as a QDBusArgument is named by its D-Bus signature in quotes; any other value
// is named by Qt's type name.
QString typeName(const QVariant& value) {
    if (value.canConvert<QDBusArgument>() && value.metaType() == QMetaType::fromType<QDBusArgument>())
        return QStringLiteral("'") + value.value<QDBusArgument>().currentSignature() + QStringLiteral("'");
    return QString::fromLatin1(value.typeName());
}

}  // namespace

PlainGadgetBuild gadgetFromPlain(const QVariantMap& header, const bus::PlainProperties& properties,
                                 int maxProperties) {
    PlainGadgetBuild build;
    store::Gadget& g = build.gadget;
    // QVariantMap iterates in key order and the first bad key ends the build, so when "Level" and
    // "Zone" are both wrong only Level is reported.
    for (auto it = header.begin(); it != header.end(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (QString* field = textField(g, key)) {
            if (value.metaType().id() != QMetaType::QString) {
                build.invalid = QStringLiteral("Header key \"%1\" must be a string (s), not %2").arg(key, typeName(value));
                return build;
            }
            *field = value.toString();
        } else if (key == u"Level") {
            if (!isInteger(value)) {
                build.invalid = QStringLiteral("Header key \"Level\" must be an integer, not %1").arg(typeName(value));
                return build;
            }
            // Unsigned 64-bit values are clamped before the signed conversion so that a huge one
            // cannot wrap into range: 18446744073709551615 becomes 1048576 and is refused, rather
            // than turning into -1.
            const bool isUnsigned = value.metaType().id() == QMetaType::ULongLong ||
                                    value.metaType().id() == QMetaType::ULong;
            const qlonglong level = isUnsigned ? qlonglong(std::min<qulonglong>(value.toULongLong(), 1u << 20))
                                               : value.toLongLong();
            if (level < std::numeric_limits<std::int16_t>::min() || level > std::numeric_limits<std::int16_t>::max()) {
                build.invalid = QStringLiteral("Header key \"Level\" is out of range (-32768 to 32767): %1")
                                    .arg(value.toString());
                return build;
            }
            g.Level = static_cast<std::int16_t>(level);
        } else {
            build.invalid = QStringLiteral("Unknown header key \"%1\" (known: %2, Level)")
                                .arg(key, kTextKeys.join(QStringLiteral(", ")));
            return build;
        }
    }
    const qsizetype count = properties.size();
    if (count > maxProperties) {
        build.invalid = QStringLiteral("Too many properties: %1 (at most %2 per gadget)").arg(count).arg(maxProperties);
        return build;
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (properties[i].name.isEmpty()) {
            build.invalid = QStringLiteral("Property %1 has an empty name").arg(i);
            return build;
        }
    }
    // The cast cannot truncate, since count is at most maxProperties; with no properties only
    // TotalProperties is set.
    const int upper = static_cast<int>(count);
    g.TotalProperties = upper;
    if (upper == 0) return build;
    store::redimPropertyArrays(g, upper, store::Redim::Fresh);
    g.PropertyID.redim(upper);
    for (int i = 1; i <= upper; ++i) {
        const bus::PlainProperty& p = properties[i - 1];
        g.Propity.set(i, p.name);
        g.Caption.set(i, p.name);
        g.ValueAlpha.set(i, p.value);
        // Text that is not a number gives 0: "2.5" stores 2.5, and "abc" stores 0.
        g.ValueNum.set(i, p.value.toDouble());
        g.PropSource.set(i, QStringLiteral("None"));
        g.PropType.set(i, store::kPropTypeInMemory);
    }
    return build;
}

QVariantMap plainResult(const store::Gadget& g) {
    bus::RecalledProperties properties;
    properties.reserve(std::max(0, g.TotalProperties));
    for (int i = 1; i <= g.TotalProperties; ++i) {
        const QString* name = g.Propity.at(i);
        if (!name) break;
        const QString* value = g.ValueAlpha.at(i);
        const double* number = g.ValueNum.at(i);
        // A missing value slot or number slot yields empty text or 0.0, so every name found still
        // gives a row.
        properties.append({*name, value ? *value : QString(), number ? *number : 0.0});
    }
    // The fixed-width wrappers make ObjectID and Level travel as D-Bus int32 and int16.
    return {
        {QStringLiteral("Name"), g.Name},
        {QStringLiteral("ObjectID"), QVariant::fromValue<qint32>(g.ObjectID)},
        {QStringLiteral("Level"), QVariant::fromValue<qint16>(g.Level)},
        {QStringLiteral("GAppName"), g.GAppName},
        {QStringLiteral("Container"), g.Container},
        {QStringLiteral("Type"), g.Type},
        {QStringLiteral("Tag"), g.Tag},
        {QStringLiteral("Status"), g.Status},
        {QStringLiteral("Properties"), QVariant::fromValue(properties)},
    };
}

// Allows 512 bytes for keys and framing, plus each text's UTF-8 length, plus 32 bytes per property
// for its struct and its double. Two properties named "a" with value "xy", and empty header texts,
// give 512 + 2 × 35 = 582.
qint64 plainResultSize(const store::Gadget& g) {
    qint64 size = 512 + bus::utf8Size(g.Name) + bus::utf8Size(g.GAppName) + bus::utf8Size(g.Container) +
                  bus::utf8Size(g.Type) + bus::utf8Size(g.Tag) + bus::utf8Size(g.Status);
    for (int i = 1; i <= g.TotalProperties; ++i) {
        const QString* name = g.Propity.at(i);
        if (!name) break;
        const QString* value = g.ValueAlpha.at(i);
        size += 32 + bus::utf8Size(*name) + (value ? bus::utf8Size(*value) : 0);
    }
    return size;
}

// The not-found texts are tested before the case-insensitive "Error" prefix, so "ERROR: Object
// read failed to locate" is NotFound. A name such as "Error 5" with status "locked" gives Failed
// "Error 5: locked". After the name checks, any non-empty status is a failure, and an empty status
// is a success.
std::optional<PlainFailure> failureOf(const QString& name, const QString& status) {
    if (name.endsWith(texts::kNotFound) || name.startsWith(QLatin1String("Could not Create")) ||
        name.startsWith(QLatin1String("ERROR: Object read failed to locate")))
        return PlainFailure{bus::errors::kNotFound, name};
    if (name.startsWith(QLatin1String("Error"), Qt::CaseInsensitive))
        return PlainFailure{bus::errors::kFailed, status.isEmpty() ? name : name + QStringLiteral(": ") + status};
    if (!status.isEmpty()) {
        if (status.contains(texts::kNotFound) || status.startsWith(QLatin1String("Could not Create")))
            return PlainFailure{bus::errors::kNotFound, status};
        return PlainFailure{bus::errors::kFailed, status};
    }
    return std::nullopt;
}

}  // namespace mnemora::automation
