// Small texts the memory commands share: the asterisk rows that mark a command's start and
// end in the trace.
#pragma once

#include <QString>

namespace mnemora::commands {

// "<Name> Start *********************************" and the like.
inline QString startLabel(const QString& command) {
    return command + QStringLiteral(" Start *********************************");
}
inline QString endLabel(const QString& command) {
    return command + QStringLiteral(" End *********************************");
}
inline QString stars() { return QStringLiteral("************************"); }

}  // namespace mnemora::commands
