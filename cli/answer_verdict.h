// Whether an answer of the server reports a failure. The server answers most failures of its
// commands with a record rather than a D-Bus error, in the record's Name or Status; the
// mnemora client reads them here to choose its exit code. Pure functions, no bus.
#pragma once

#include "automation/bus_types.h"

#include <QString>

namespace mnemora::cli {

// Why the answer `result` of command `word` is a failure, or an empty text when it is not.
// Its Status is not empty (MEMORIZE's failures; a found object's "Skipped: ..." note of
// pools a search could not use is no failure), or — when it carries no stored object
// (ObjectID 0, so that a gadget's own name is never taken for a verdict) and is no log of
// DEBUGQXB ("Error Object ...") — its Name is "NOT FOUND" or ends with it, holds the word
// "Failed", or starts with "Error" (any case), "Could not Create" or "Couldn't".
QString mnioFailure(const QString& word, const bus::Gadget& result);

// Why the result of ASCIIFileRead or ASCIIFileWrite is a failure: anything but "OK".
QString fileFailure(const QString& result);

// The warning for an identifier text that the server reads by its leading number: empty when
// `text` is a whole number; otherwise what the server makes of it.
QString identifierWarning(const QString& text);

}  // namespace mnemora::cli
