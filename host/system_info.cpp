/*
 * Reads up to three leading dot-separated numbers of the kernel version and leaves the platform
 * code at its Linux default.
 */
#include "host/system_info.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace mnemora::host {

SystemInfo querySystemInfo() {
    SystemInfo info;
    const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = numbers.match(QSysInfo::kernelVersion());
    if (m.hasMatch()) {
        info.majorVersion = m.captured(1).toInt();
        // An absent capture is an empty text, which converts to 0.
        info.minorVersion = m.captured(2).toInt();
        info.build = m.captured(3).toInt();
    }
    return info;
}

}  // namespace mnemora::host
