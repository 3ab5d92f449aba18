/*
 * Turns a bus::Gadget into readable text or JSON, reads a gadget back from JSON, and lays out
 * result rows as a table. The text form prints the header fields aligned, then a property table
 * and a method table built by table(). The gadget's parallel arrays skip entry 0, and missing
 * entries in shorter arrays show as "(none)". The JSON form writes both per-entry objects and the
 * raw arrays. gadgetFromJson reads only the raw arrays and the scalar fields, checks each key's
 * type and range, and fails on the first bad key with code 2; absent keys keep the default.
 */
#include "cli/gadget_format.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mnemora::cli {

namespace {

// Filler shown when an array is shorter than the longest array of its group, so the table columns
// still line up.
const QString kMissing = QStringLiteral("(none)");

// One line per cell: line breaks inside a value would tear the table apart.
QString cell(const QString& text) {
    // Escapes CR before LF, so "a\r\nb" shows as a\r\nb on one line.
    QString shown = text;
    shown.replace(QStringLiteral("\r"), QStringLiteral("\\r")).replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return shown;
}

// With 15 significant digits, 'g' picks fixed or exponent notation: 0.1 gives "0.1" and 1e20 gives
// "1e+20".
QString number(double value) { return QString::number(value, 'g', 15); }

// Shows element i through show, or kMissing when the list ends before i.
template <typename List, typename Show>
QString at(const List& list, qsizetype i, Show show) {
    return i < list.size() ? show(list.at(i)) : kMissing;
}

// Each column is as wide as its header or its widest cell. Every cell but the last is padded to
// that width plus two, and the last stays unpadded, so no line ends in blanks. For example, header
// "#" with a cell "10" gives a width of 2, so "#" is padded to 4.
QString table(const QStringList& headers, const QList<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QString& h : headers) widths << h.size();
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], row.at(c).size());
    auto line = [&](const QStringList& cells) {
        QString text = QStringLiteral("  ");
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const bool last = c + 1 == cells.size();
            text += last ? cells.at(c) : cells.at(c).leftJustified(widths.at(c) + 2);
        }
        return text + u'\n';
    };
    QString text = line(headers);
    for (const QStringList& row : rows) text += line(row);
    return text;
}

// One-argument adapters for at(): text values are escaped by cell(), while numbers are printed as
// they are.
QString ownText(const QString& s) { return cell(s); }
QString intText(qint32 v) { return QString::number(v); }
QString shortText(qint16 v) { return QString::number(v); }

QJsonArray strings(const QStringList& list) { return QJsonArray::fromStringList(list); }

template <typename T>
QJsonArray numbers(const QList<T>& list) {
    QJsonArray array;
    for (T v : list) {
        // JSON has no NaN or infinity, so non-finite doubles become null. Integer types are
        // widened to qint64.
        if constexpr (std::is_floating_point_v<T>) array.append(std::isfinite(v) ? QJsonValue(v) : QJsonValue());
        else array.append(static_cast<qint64>(v));
    }
    return array;
}

// Every check in gadgetFromJson fails through this, with code 2 and a message naming the key.
Error wrongType(const QString& key, const char* expected) {
    return Error{2, QStringLiteral("\"%1\" must be %2").arg(key, QLatin1String(expected))};
}

}  // namespace

QString gadgetText(const bus::Gadget& g) {
    // A default gadget gets one line instead of a header full of empty and zero fields.
    if (g == bus::Gadget()) return QStringLiteral("(empty record)\n");
    QString text;
    const std::pair<const char*, QString> header[] = {
        {"Name", cell(g.Name)},
        {"ObjectID", QString::number(g.ObjectID)},
        {"Level", QString::number(g.Level)},
        {"GAppName", cell(g.GAppName)},
        {"Container", cell(g.Container)},
        {"Type", cell(g.Type)},
        {"Tag", cell(g.Tag)},
        {"Status", cell(g.Status)},
        {"TotalProperties", QString::number(g.TotalProperties)},
        {"TotalMethods", QString::number(g.TotalMethods)},
    };
    // Labels are padded to 17 characters, two more than "TotalProperties", so the values form one
    // column.
    for (const auto& [label, value] : header) text += QString::fromLatin1(label).leftJustified(17) + value + u'\n';
    // The RS line appears only when the gadget has a recordset.
    if (g.hasRecordset()) text += QStringLiteral("RS").leftJustified(17) + g.RS.path() + u'\n';

    // Entry 0 is unused; arrays that disagree with each other show their gaps as "(none)".
    const qsizetype properties = std::max({g.PropertyID.size(), g.Propity.size(), g.Caption.size(), g.ValueAlpha.size(),
                                           g.ValueNum.size(), g.PropSource.size(), g.PropType.size()});
    // A size of 1 holds only the unused entry 0, so no table is shown. For example, if PropertyID
    // has 3 entries and Caption has 2, rows 1 and 2 are printed, and row 2's Caption reads
    // "(none)".
    if (properties > 1) {
        QList<QStringList> rows;
        for (qsizetype i = 1; i < properties; ++i) {
            // Row cells follow the header order below, with the entry index first.
            rows << QStringList{QString::number(i),          at(g.PropertyID, i, intText), at(g.Propity, i, ownText),
                                at(g.Caption, i, ownText),   at(g.ValueAlpha, i, ownText), at(g.ValueNum, i, number),
                                at(g.PropSource, i, ownText), at(g.PropType, i, shortText)};
        }
        text += QStringLiteral("\nProperties\n") +
                table({QStringLiteral("#"), QStringLiteral("PropertyID"), QStringLiteral("Property"),
                       QStringLiteral("Caption"), QStringLiteral("ValueAlpha"), QStringLiteral("ValueNum"),
                       QStringLiteral("PropSource"), QStringLiteral("PropType")},
                      rows);
    }
    const qsizetype methods = std::max({g.MethodID.size(), g.MethType.size(), g.Method.size(), g.MethAction.size()});
    // The same rule as for properties: a table is shown only when some method array reaches past
    // entry 0.
    if (methods > 1) {
        QList<QStringList> rows;
        for (qsizetype i = 1; i < methods; ++i) {
            rows << QStringList{QString::number(i), at(g.MethodID, i, intText), at(g.MethType, i, ownText),
                                at(g.Method, i, ownText), at(g.MethAction, i, ownText)};
        }
        text += QStringLiteral("\nMethods\n") + table({QStringLiteral("#"), QStringLiteral("MethodID"),
                                                       QStringLiteral("MethType"), QStringLiteral("Method"),
                                                       QStringLiteral("MethAction")},
                                                      rows);
    }
    return text;
}

namespace {

// Element i of a field array as JSON, or null when the array is too short.
template <typename T>
QJsonValue element(const QList<T>& list, qsizetype i) {
    if (i >= list.size()) return QJsonValue();
    // Strings pass through unescaped, because JSON has no table to tear.
    if constexpr (std::is_same_v<T, QString>) return list.at(i);
    else if constexpr (std::is_floating_point_v<T>) return std::isfinite(list.at(i)) ? QJsonValue(list.at(i)) : QJsonValue();
    else return static_cast<qint64>(list.at(i));
}

}  // namespace

QJsonObject gadgetJson(const bus::Gadget& g) {
    // Entry 0 of the arrays is unused: the objects start at entry 1 and run to the longest array.
    QJsonArray properties;
    const qsizetype propertyCount = std::max({g.PropertyID.size(), g.Propity.size(), g.Caption.size(),
                                              g.ValueAlpha.size(), g.ValueNum.size(), g.PropSource.size(),
                                              g.PropType.size()});
    // Runs to the longest property array, as in gadgetText, and element() fills the gaps with
    // null.
    for (qsizetype i = 1; i < propertyCount; ++i) {
        properties.append(QJsonObject{{QStringLiteral("name"), element(g.Propity, i)},
                                      {QStringLiteral("caption"), element(g.Caption, i)},
                                      {QStringLiteral("value"), element(g.ValueAlpha, i)},
                                      {QStringLiteral("number"), element(g.ValueNum, i)},
                                      {QStringLiteral("type"), element(g.PropType, i)},
                                      {QStringLiteral("source"), element(g.PropSource, i)},
                                      {QStringLiteral("id"), element(g.PropertyID, i)}});
    }
    QJsonArray methods;
    const qsizetype methodCount = std::max({g.MethodID.size(), g.MethType.size(), g.Method.size(), g.MethAction.size()});
    for (qsizetype i = 1; i < methodCount; ++i) {
        methods.append(QJsonObject{{QStringLiteral("method"), element(g.Method, i)},
                                   {QStringLiteral("type"), element(g.MethType, i)},
                                   {QStringLiteral("action"), element(g.MethAction, i)},
                                   {QStringLiteral("id"), element(g.MethodID, i)}});
    }
    // The raw arrays keep entry 0 and are the keys that gadgetFromJson reads back. The properties
    // and methods lists are for readers and are not parsed.
    return QJsonObject{
        {QStringLiteral("properties"), properties},
        {QStringLiteral("methods"), methods},
        {QStringLiteral("RS"), g.RS.path()},
        {QStringLiteral("ObjectID"), g.ObjectID},
        {QStringLiteral("Level"), g.Level},
        {QStringLiteral("GAppName"), g.GAppName},
        {QStringLiteral("Container"), g.Container},
        {QStringLiteral("Type"), g.Type},
        {QStringLiteral("Name"), g.Name},
        {QStringLiteral("Tag"), g.Tag},
        {QStringLiteral("TotalProperties"), g.TotalProperties},
        {QStringLiteral("TotalMethods"), g.TotalMethods},
        {QStringLiteral("PropertyID"), numbers(g.PropertyID)},
        {QStringLiteral("Propity"), strings(g.Propity)},
        {QStringLiteral("Caption"), strings(g.Caption)},
        {QStringLiteral("ValueAlpha"), strings(g.ValueAlpha)},
        {QStringLiteral("ValueNum"), numbers(g.ValueNum)},
        {QStringLiteral("PropSource"), strings(g.PropSource)},
        {QStringLiteral("PropType"), numbers(g.PropType)},
        {QStringLiteral("MethodID"), numbers(g.MethodID)},
        {QStringLiteral("MethType"), strings(g.MethType)},
        {QStringLiteral("Method"), strings(g.Method)},
        {QStringLiteral("MethAction"), strings(g.MethAction)},
        {QStringLiteral("Status"), g.Status},
    };
}

Result<bus::Gadget> gadgetFromJson(const QJsonObject& json) {
    bus::Gadget g;
    // An absent key leaves the field as it is. A present key must be a JSON string, and an empty
    // string is accepted.
    auto text = [&](const char* key, QString& field) -> Status {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined()) return Status::ok();
        if (!v.isString()) return wrongType(QLatin1String(key), "a text");
        field = v.toString();
        return Status::ok();
    };
    auto integer = [&](const char* key, auto& field) -> Status {
        using T = std::remove_reference_t<decltype(field)>;
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined()) return Status::ok();
        // A non-number value converts to NaN and fails isDouble(). Otherwise the value must be
        // whole and fit the field's type, so 3.5 fails and so does a value outside the type's
        // range.
        const double d = v.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!v.isDouble() || d != std::floor(d) || d < std::numeric_limits<T>::min() || d > std::numeric_limits<T>::max())
            return wrongType(QLatin1String(key), "a whole number in range");
        field = static_cast<T>(d);
        return Status::ok();
    };
    // Appends each string to the field. The first non-string element fails the key, though strings
    // read before it stay in the field.
    auto texts = [&](const char* key, QStringList& field) -> Status {
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined()) return Status::ok();
        if (!v.isArray()) return wrongType(QLatin1String(key), "an array of texts");
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString()) return wrongType(QLatin1String(key), "an array of texts");
            field << item.toString();
        }
        return Status::ok();
    };
    auto values = [&](const char* key, auto& field) -> Status {
        using T = typename std::remove_reference_t<decltype(field)>::value_type;
        const QJsonValue v = json.value(QLatin1String(key));
        if (v.isUndefined()) return Status::ok();
        if (!v.isArray()) return wrongType(QLatin1String(key), "an array of numbers");
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isDouble()) return wrongType(QLatin1String(key), "an array of numbers");
            const double d = item.toDouble();
            // Floating arrays take any number. Integer arrays need whole numbers within the
            // element type: for the qint16 PropType, [40000] fails because the limit is 32767.
            if constexpr (std::is_floating_point_v<T>) {
                field << d;
            } else {
                if (d != std::floor(d) || d < std::numeric_limits<T>::min() || d > std::numeric_limits<T>::max())
                    return wrongType(QLatin1String(key), "an array of whole numbers in range");
                field << static_cast<T>(d);
            }
        }
        return Status::ok();
    };
    // RS defaults to the root path when the key is absent.
    QString rs = QStringLiteral("/");
    // The braced list runs every reader left to right before the loop, so all fields are filled
    // first. The error returned is the first failing one in this order.
    for (const Status& s : {text("RS", rs), integer("ObjectID", g.ObjectID), integer("Level", g.Level),
                            text("GAppName", g.GAppName), text("Container", g.Container), text("Type", g.Type),
                            text("Name", g.Name), text("Tag", g.Tag), integer("TotalProperties", g.TotalProperties),
                            integer("TotalMethods", g.TotalMethods), values("PropertyID", g.PropertyID),
                            texts("Propity", g.Propity), texts("Caption", g.Caption), texts("ValueAlpha", g.ValueAlpha),
                            values("ValueNum", g.ValueNum), texts("PropSource", g.PropSource),
                            values("PropType", g.PropType), values("MethodID", g.MethodID),
                            texts("MethType", g.MethType), texts("Method", g.Method),
                            texts("MethAction", g.MethAction), text("Status", g.Status)}) {
        if (!s) return s.error();
    }
    // The path must start with '/' and come back unchanged from QDBusObjectPath. This rejects any
    // text the constructor does not keep as given.
    if (!rs.startsWith(u'/') || QDBusObjectPath(rs).path() != rs) return wrongType(QStringLiteral("RS"), "an object path");
    g.RS = QDBusObjectPath(rs);
    return g;
}

// Formats result rows as a table under the field names.
QString rowsText(const QStringList& fields, const QList<QVariantList>& rows) {
    QList<QStringList> cells;
    for (const QVariantList& row : rows) {
        QStringList line;
        // An invalid QVariant prints as NULL, which keeps it apart from an empty value. Other
        // values are escaped so that each one stays on its own line.
        for (const QVariant& value : row) line << (value.isValid() ? cell(value.toString()) : QStringLiteral("NULL"));
        cells << line;
    }
    return table(fields, cells);
}

}  // namespace mnemora::cli
