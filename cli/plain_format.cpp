/*
 * Converts between a line of JSON and a gadget. plainGadgetFromLine checks each known key's JSON
 * type and returns an Error with code 0 that names the first bad key. exportedJson builds the JSON
 * object written by export from the map returned by RecallById. Both use kTextKeys and the same
 * "properties" layout of name/value objects. A line printed under --json, with "command" and
 * "result", is unwrapped before parsing.
 */
#include "cli/plain_format.h"

#include <QDBusArgument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace mnemora::cli {

namespace {

// The five header fields that both directions carry as text.
const char* const kTextKeys[] = {"Name", "Type", "Container", "GAppName", "Tag"};

// The phrase fits into messages such as "\"Tag\" is a number, not a text".
QString jsonType(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    // An undefined value, that is a missing key, reads as "nothing".
    default: return QStringLiteral("nothing");
    }
}

Error invalid(const QString& what) { return Error{0, what}; }

}  // namespace

Result<bus::PlainGadget> plainGadgetFromLine(const QByteArray& line) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return invalid(QStringLiteral("invalid JSON at character %1: %2").arg(parseError.offset + 1).arg(parseError.errorString()));
    if (!doc.isObject()) return invalid(QStringLiteral("not a JSON object"));
    QJsonObject json = doc.object();
    // Unwraps an object of the form {"command":…,"result":{…}}, as printed with --json, so such
    // output can be fed back to import.
    if (json.value(QLatin1String("result")).isObject() && json.contains(QLatin1String("command")))
        json = json.value(QLatin1String("result")).toObject();

    bus::PlainGadget gadget;
    for (const char* key : kTextKeys) {
        const QJsonValue v = json.value(QLatin1String(key));
        // A missing key leaves the field out of the header.
        if (v.isUndefined()) continue;
        if (!v.isString()) return invalid(QStringLiteral("\"%1\" is %2, not a text").arg(QLatin1String(key), jsonType(v)));
        gadget.header.insert(QLatin1String(key), v.toString());
    }
    // Name is the one required field: if it is missing or empty, the line is rejected.
    if (gadget.header.value(QStringLiteral("Name")).toString().isEmpty())
        return invalid(QStringLiteral("the gadget has no \"Name\""));
    const QJsonValue level = json.value(QLatin1String("Level"));
    if (!level.isUndefined()) {
        const double number = level.toDouble(std::nan(""));
        // The default NaN fails the comparison with trunc for non-numbers. 3.5 fails because it is
        // not whole, 40000 because it is out of range, and "5" is reported as "a text".
        if (!level.isDouble() || number != std::trunc(number) || number < -32768 || number > 32767)
            return invalid(QStringLiteral("\"Level\" is %1, not a whole number from -32768 to 32767").arg(
                level.isDouble() ? QString::number(number) : jsonType(level)));
        gadget.header.insert(QStringLiteral("Level"), int(number));
    }
    const QJsonValue properties = json.value(QLatin1String("properties"));
    // With no "properties" key, the gadget has only its header.
    if (properties.isUndefined()) return gadget;
    if (!properties.isArray()) return invalid(QStringLiteral("\"properties\" is %1, not an array").arg(jsonType(properties)));
    const QJsonArray list = properties.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Properties are numbered from one in the messages.
        const QString which = QStringLiteral("property %1").arg(i + 1);
        if (!list.at(i).isObject()) return invalid(which + QStringLiteral(" is %1, not an object").arg(jsonType(list.at(i))));
        const QJsonObject property = list.at(i).toObject();
        const QJsonValue name = property.value(QLatin1String("name"));
        const QJsonValue value = property.value(QLatin1String("value"));
        if (!name.isString() || name.toString().isEmpty())
            return invalid(which + QStringLiteral(": \"name\" is %1, not a text that is not empty")
                                       .arg(name.isString() ? QStringLiteral("empty") : jsonType(name)));
        // A missing "value" is accepted, and toString() then gives an empty text.
        if (!value.isUndefined() && !value.isString())
            return invalid(which + QStringLiteral(" (\"%1\"): \"value\" is %2, not a text").arg(name.toString(), jsonType(value)));
        gadget.properties.append({name.toString(), value.toString()});
    }
    return gadget;
}

QJsonObject exportedJson(const QVariantMap& recalled) {
    QJsonObject json;
    // A key missing from the recalled map comes out as an empty text, and a missing Level comes
    // out as 0.
    for (const char* key : kTextKeys) json.insert(QLatin1String(key), recalled.value(QLatin1String(key)).toString());
    json.insert(QStringLiteral("Level"), recalled.value(QStringLiteral("Level")).toInt());
    bus::RecalledProperties properties;
    const QVariant carried = recalled.value(QStringLiteral("Properties"));
    // Properties may still be a marshalled QDBusArgument or already a RecalledProperties list, and
    // each case is read its own way.
    if (carried.canConvert<QDBusArgument>()) carried.value<QDBusArgument>() >> properties;
    else properties = carried.value<bus::RecalledProperties>();
    QJsonArray list;
    for (const bus::RecalledProperty& p : properties)
        list.append(QJsonObject{{QStringLiteral("name"), p.name}, {QStringLiteral("value"), p.value}});
    json.insert(QStringLiteral("properties"), list);
    return json;
}

}  // namespace mnemora::cli
