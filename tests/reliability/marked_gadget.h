// Marked gadgets: records whose name says what a whole copy holds ("<prefix>-<n>-k<K>" has
// K properties P1..PK with ValueAlpha "<name>/<j>" and ValueNum j + 0.5), so that a checker
// reading a pool file can tell a whole gadget from a half-written one without any log.
#pragma once

#include "automation/bus_types.h"

#include <QString>

#include <optional>

namespace mnemora::reliability {

QString markedName(const QString& prefix, long long n, int properties);
// The property count a marked name promises; nothing for a name that is not marked.
std::optional<int> promisedProperties(const QString& name);

QString markedProperty(int j);
QString markedValue(const QString& name, int j);
double markedNumber(int j);

// The whole record for `name` (arrays dimensioned 0..K, element 0 unused as on the bus).
bus::Gadget markedGadget(const QString& name);

}  // namespace mnemora::reliability
