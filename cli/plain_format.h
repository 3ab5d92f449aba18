// The gadget as import reads it and export writes it: one JSON object per line with Name,
// Type, Container, GAppName, Tag (texts), Level (an integer) and properties, an array of
// {"name", "value"} objects in order. That is the shape --json prints for a result, so any
// other key of it (ObjectID, RS, Status, the raw arrays, a property's number...) is ignored.
#pragma once

#include "automation/plain_types.h"
#include "base/status.h"

#include <QByteArray>
#include <QJsonObject>
#include <QVariantMap>

namespace mnemora::cli {

// The gadget of one line, or an error that tells what is wrong with it (not which line).
// A line that holds a whole --json answer ({"command": ..., "result": {...}}) gives its result.
Result<bus::PlainGadget> plainGadgetFromLine(const QByteArray& line);

// What export writes of a recalled gadget (the a{sv} of Recall and RecallById): the keys
// above and nothing that belongs to one pool, such as the ObjectID.
QJsonObject exportedJson(const QVariantMap& recalled);

}  // namespace mnemora::cli
