// The plain interface's view of the gadget record: a gadget built from a header (a{sv}) and
// a property list, the result record as a{sv}, and which results are failures. A key or a
// type the interface does not know is refused by name, never ignored.
#pragma once

#include "automation/plain_types.h"
#include "store/gadget.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace mnemora::automation {

// The gadget to store, or the InvalidArgument message that names what is wrong. Header keys
// Name, Type, Container, GAppName, Tag are strings, Level an integer in -32768..32767.
// Properties go in order from index 1; their names must not be empty, and there may be at
// most `maxProperties`.
struct PlainGadgetBuild {
    store::Gadget gadget;
    QString invalid;  // empty when the gadget is built
};
PlainGadgetBuild gadgetFromPlain(const QVariantMap& header, const bus::PlainProperties& properties,
                                 int maxProperties);

// Keys Name, ObjectID, Level, GAppName, Container, Type, Tag, Status and Properties (a(ssd)),
// the properties read within TotalProperties and the arrays' bounds.
QVariantMap plainResult(const store::Gadget& gadget);
// An upper estimate of the bytes plainResult(gadget) takes in a message.
qint64 plainResultSize(const store::Gadget& gadget);

// A result that reports a failure in its Name or Status: the error name (bus_errors.h) and
// message; nullopt when the result is a success.
struct PlainFailure {
    const char* name;
    QString message;
};
std::optional<PlainFailure> failureOf(const QString& name, const QString& status);

}  // namespace mnemora::automation
