#include "host/application_folder.h"

#include "host/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace mnemora::host {

QStringList applicationTemplates() { return {QStringLiteral("Empty.mem"), QStringLiteral("KDSSYS.KDS")}; }

Result<QString> applicationFolder(const HostContext& host, const QString& executableFolder) {
    const bool writable = ::access(QFile::encodeName(executableFolder).constData(), W_OK) == 0;
    return applicationFolder(host, executableFolder, writable);
}

Result<QString> applicationFolder(const HostContext& host, const QString& executableFolder,
                                  bool executableFolderWritable) {
    QString folder;
    if (const QString setting = host.appDirSetting(); !setting.isEmpty()) {
        if (setting.startsWith(u'/')) {
            Result<QString> drivePath = host.toDrivePath(setting);
            if (!drivePath) return drivePath;
            folder = drivePath.value();
        } else {
            Result<WindowsPath> path = host.absolutePath(setting);
            if (!path) return path.error();
            if (Result<QString> mapped = host.resolve(path.value()); !mapped) return mapped;
            folder = windowsText(path.value());
        }
        return AddBackslash(folder);
    }

    QString hostFolder = QDir::cleanPath(executableFolder);
    if (!executableFolderWritable) {
        const QString fallback = host.drives().root() + QStringLiteral("/app");
        if (!QDir().mkpath(fallback)) {
            return errors::pathFileAccess(fallback, QStringLiteral("cannot create the application folder"));
        }
        // Each template is copied only while missing, so a pool the user changed is kept.
        // Names are looked up case-insensitively through the host's resolution.
        Result<QString> from = host.toDrivePath(hostFolder);
        if (!from) return from;
        Result<QString> to = host.toDrivePath(fallback);
        if (!to) return to;
        for (const QString& name : applicationTemplates()) {
            QString source = from.value(), target = to.value();
            source = AddBackslash(source) + name;
            target = AddBackslash(target) + name;
            Result<QString> targetHost = host.resolve(target);
            const bool seeded = targetHost && QFileInfo::exists(targetHost.value());
            if (!seeded && FileExists(host, source)) {
                if (Status copied = host.copyFile(source, target); !copied) return copied;
            }
        }
        hostFolder = fallback;
    }
    Result<QString> drivePath = host.toDrivePath(hostFolder);
    if (!drivePath) return drivePath;
    folder = drivePath.value();
    return AddBackslash(folder);
}

}  // namespace mnemora::host
