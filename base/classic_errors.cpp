/*
 * Turns a fault into its table text or into a complete Error.
 */
#include "base/classic_errors.h"

#include <utility>

namespace mnemora::classic {

QString text(Fault fault) { return QString::fromUtf8(kTable[static_cast<int>(fault)].text); }

Error error(Fault fault, std::initializer_list<QString> args, QString detail) {
    QString description = text(fault);
    // Each arg fills every copy of the lowest marker left, so both %1 of DriveNotMapped get the
    // drive.
    for (const QString& arg : args) description = description.arg(arg);
    return Error{number(fault), std::move(description), std::move(detail)};
}

}  // namespace mnemora::classic
