// The benchmark pool: N gadgets of ten properties each, written straight into a pool file in
// the pool format, and the names and criteria that find one of them. The file must be one
// the server made and catalogued (so its schema is the server's own) and that no process
// holds while it is filled.
#pragma once

#include "base/status.h"

#include <QString>

namespace mnemora::bench::e2e {

inline constexpr int kProperties = 10;
inline constexpr const char* kColours[] = {"Red", "Green", "Blue", "Grey"};

// Gadget i (0-based) of a filled pool: a unique name, a "Colour" of four values, a unique
// "Serial" and eight more properties.
QString gadgetName(int i);
QString serialOf(int i);
QString propertyName(int p);  // p in 0..kProperties-1; 0 is "Colour", 1 is "Serial"
QString valueOf(int i, int p);

// The schema of the pool at `hostPath` (every table, index and trigger definition): a cached
// pool is used only while it matches that of a pool the server makes now.
Result<QString> schemaOf(const QString& hostPath);

// Adds gadgets 0..count-1 to the pool at `hostPath`. Indexes are dropped for the load and
// made again from their own definitions, so they stay exactly those of the file.
Status fillPool(const QString& hostPath, int count);

}  // namespace mnemora::bench::e2e
