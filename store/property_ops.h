// The in-memory property operations on a Gadget: set a property by name (adding it when it
// is missing) and read one by name. Names compare without regard to letter case; "IS" is
// the one name that may occur several times, told apart by value. Neither touches a
// database. Both survive malformed records: failures are recorded through the context.
#pragma once

#include "store/gadget.h"
#include "store/routine_context.h"

#include <QString>

#include <optional>

namespace mnemora::store {

// Sets property `name` of `gadget` to `value` (ValueAlpha, with ValueNum its leading
// number), or adds it as a new last entry with Caption and PropSource "None" and PropType
// 99. "OK" iff the record now holds the value; "Error" when the record's counts and arrays
// disagree so that it cannot. Failures are recorded as "Set Property Error" trace and error
// entries (skipped while the apartment is terminating); a call over ten seconds is shown.
QString SetMemoryProperty(Gadget& gadget, const QString& name, const QString& value, RoutineContext& context);

// SetMemoryProperty for a caller that knows no property is named `name` yet (a log entry
// under a freshly issued key): the entry is added without looking at the others, so a log
// of n entries costs O(n) to write rather than O(n^2).
QString AppendMemoryProperty(Gadget& gadget, const QString& name, const QString& value, RoutineContext& context);

// The ValueAlpha of the first property named `name` (case ignored), or "NOT FOUND".
// Upper-cases the caller's `name` in place; a name given as a constant or temporary is
// read without being changed.
QString GetMemoryProperty(const Gadget& gadget, QString& name, RoutineContext& context);
QString GetMemoryProperty(const Gadget& gadget, const QString& name, RoutineContext& context);

// The ValueAlpha of the first property named `name` (case ignored); nothing when the record
// has no such property or cannot be read (shown as GetMemoryProperty shows it). For readers
// inside the server, which need not tell a missing property from one holding "NOT FOUND".
std::optional<QString> findProperty(const Gadget& gadget, const QString& name, RoutineContext& context);

// Whether `a` and `b` are equal once both are upper-cased (QString::toUpper).
bool sameIgnoringCase(QStringView a, QStringView b);

}  // namespace mnemora::store
