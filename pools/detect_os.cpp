/*
 * Turns the host's platform code and version numbers into a one-line description, and for a
 * recognised platform also writes the name, version and build as properties of the given record.
 */
#include "pools/detect_os.h"

#include "store/property_ops.h"

namespace mnemora::pools {

QString DetectOS(const host::HostContext& host, store::Gadget& osRecord, store::RoutineContext& context) {
    // The system information comes from the host layer; no window has to be loaded for it.
    const host::SystemInfo info = host.systemInfo();
    QString platform;
    if (info.platformCode == 1) {
        platform = QStringLiteral("Windows 95");
    } else if (info.platformCode == 2) {
        platform = QStringLiteral("Windows NT");
    } else {
        // Returns before anything is written, so an unrecognised platform leaves osRecord exactly
        // as it was.
        return QStringLiteral("Unidentified");
    }
    const QString version = QString::number(info.majorVersion) + QLatin1Char('.') + QString::number(info.minorVersion);
    const QString build = QString::number(info.build);
    osRecord.Name = QStringLiteral("Operating System Definition");
    osRecord.Type = QStringLiteral("System");
    (void)store::SetMemoryProperty(osRecord, QStringLiteral("Name"), platform, context);
    (void)store::SetMemoryProperty(osRecord, QStringLiteral("Version"), version, context);
    (void)store::SetMemoryProperty(osRecord, QStringLiteral("Build"), build, context);
    // For example, code 2 with version 4.0 and build 1381 reads "Windows NT, ver. 4.0(1381)".
    return platform + QStringLiteral(", ver. ") + version + QLatin1Char('(') + build + QLatin1Char(')');
}

}  // namespace mnemora::pools
