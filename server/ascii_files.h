// The two text-file methods: read a text file into an array of lines (indexes 1..n, index 0
// never touched) and write an array of lines, or one text, to a file, appending unless told
// to replace it. Both trap every failure: the result is "OK", an open-failure text naming
// the file as given, or the description of the last failure. Neither touches the pools, the
// logs or the instance state.
#pragma once

#include "host/host_context.h"
#include "store/dynamic_array.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace mnemora::server {

// An array of variants with lower bound 0; never dimensioned when empty.
using TextLines = store::DynamicArray<QVariant>;

// A line ends at CR LF, at a lone CR or at a lone LF, so files written on any system read
// line by line; a last line without an end is a line too, and the end of the file after a
// line's end adds none. A line is read as UTF-8 when it is valid UTF-8, else as Latin-1.
// Each line grows `arrayToUse` to 0..n keeping its other elements; an empty file leaves it
// as it was. Yields after every 9th line. A file that cannot be opened (missing, a folder,
// not a regular file, unreadable) gives "ERROR: Couldn't find ASCII File: " and the name.
// Reading stops with "Out of memory" once more than `maxBytes` of the file have been read,
// so that one client cannot make the server hold a file of any size.
QString ASCIIFileRead(const host::HostContext& host, const QString& fileToUse, TextLines& arrayToUse,
                      bool forceUCase, const std::function<void()>& yield, qint64 maxBytes = -1);

// Writes UTF-8 lines ended by CR LF: `stringVar` as one line when it is not empty, else the
// elements 1..upper bound of `arrayToUse` (texts, numbers and Booleans as text; anything else
// fails that element with "Type mismatch"; an array never dimensioned fails with "Subscript
// out of range"). Yields after every 9th element. A file that cannot be opened (a missing
// folder, a folder, not a regular file, no permission) gives
// "ERROR: Couldn't open ASCII File: " and the name.
QString ASCIIFileWrite(const host::HostContext& host, const QString& fileToUse, const TextLines& arrayToUse,
                       const QString& stringVar, bool overWrite, const std::function<void()>& yield);

}  // namespace mnemora::server
