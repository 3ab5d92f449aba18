// How the CLI shows a Gadget: as text for people (a header of the record's fields, then a
// table of its properties and one of its methods, malformed arrays shown as they are) and
// as JSON for scripts: "properties" and "methods" as arrays of objects, and beside them the
// 22 fields under their own names (RS as its object path) for scripts that want the raw
// record. JSON also goes the other way, for records given on the command line.
#pragma once

#include "automation/bus_types.h"
#include "base/status.h"

#include <QJsonObject>
#include <QString>

namespace mnemora::cli {

QString gadgetText(const bus::Gadget& gadget);
QJsonObject gadgetJson(const bus::Gadget& gadget);
// Missing keys keep their empty values; a key of the wrong JSON type fails, naming it.
Result<bus::Gadget> gadgetFromJson(const QJsonObject& json);

// Rows of a recordset as an aligned text table under its field names.
QString rowsText(const QStringList& fields, const QList<QVariantList>& rows);

}  // namespace mnemora::cli
