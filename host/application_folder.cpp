/*
 * Works out where the server's application folder is, creates it and seeds it with templates.
 * chosenFolder turns the MNEMORA_APP_DIR setting, or the default under the drive map's root, into
 * both a host path and a drive path. applicationFolder makes the host folder, then copies each
 * template missing there from the templates folder, addressing source and target by drive path
 * through the host's file calls. templatesFolder chooses between an installation's share folder
 * and the executable's own folder.
 */
#include "host/application_folder.h"

#include "host/errors.h"
#include "host/windows_path.h"

#include <QDir>
#include <QFileInfo>

namespace mnemora::host {

namespace {

// The folder as a host path and as a drive path.
struct Folder {
    // Where disk calls such as mkpath go.
    QString hostPath;
    // What callers get back, and the base for every template copy.
    QString drivePath;
};

Result<Folder> chosenFolder(const HostContext& host) {
    const QString setting = host.appDirSetting();
    // An empty setting or one starting with "/" is a host path; an empty one with root
    // "/home/u/.local/share/mnemora" gives "/home/u/.local/share/mnemora/app".
    if (setting.isEmpty() || setting.startsWith(u'/')) {
        const QString hostPath =
            setting.isEmpty() ? host.drives().root() + QStringLiteral("/app") : QDir::cleanPath(setting);
        Result<QString> drivePath = host.toDrivePath(hostPath);
        // Fails when no mapped drive holds the host path.
        if (!drivePath) return drivePath.error();
        return Folder{hostPath, drivePath.value()};
    }
    // Any other setting is a Windows path, made absolute against the current drive and folder,
    // whose host path is found with names matched regardless of case.
    Result<WindowsPath> path = host.absolutePath(setting);
    if (!path) return path.error();
    Result<QString> mapped = host.resolve(path.value());
    if (!mapped) return mapped.error();
    return Folder{mapped.value(), windowsText(path.value())};
}

}  // namespace

QStringList applicationTemplates() { return {QStringLiteral("Empty.mem"), QStringLiteral("KDSSYS.KDS")}; }

QString templatesFolder(const QString& executableFolder) {
    const QString installed = QDir::cleanPath(executableFolder + QStringLiteral("/../share/mnemora"));
    // The installed folder counts only when it holds Empty.mem.
    if (QFileInfo::exists(installed + QStringLiteral("/Empty.mem"))) return installed;
    return QDir::cleanPath(executableFolder);
}

Result<QString> applicationFolder(const HostContext& host, const QString& templates) {
    Result<Folder> folder = chosenFolder(host);
    if (!folder) return folder.error();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder->hostPath)) {
        return errors::pathFileAccess(folder->hostPath, QStringLiteral("cannot create the application folder"));
    }
    const QString target = withBackslash(folder->drivePath);
    // When the application folder is the templates folder itself there is nothing to copy;
    // canonicalFilePath follows links and is empty for a missing path.
    if (QFileInfo(folder->hostPath).canonicalFilePath() == QFileInfo(templates).canonicalFilePath()) return target;
    Result<QString> from = host.toDrivePath(QDir::cleanPath(templates));
    // The templates must lie under a mapped drive; the error is handed back as is.
    if (!from) return from;
    const QString source = withBackslash(from.value());
    // Each template is copied only while missing, so a pool the user changed is kept.
    // Names are looked up case-insensitively through the host's resolution.
    for (const QString& name : applicationTemplates()) {
        Result<QString> targetHost = host.resolve(target + name);
        // A failed resolve counts as missing, so the copy is attempted.
        const bool seeded = targetHost && QFileInfo::exists(targetHost.value());
        // A template absent from the source is skipped, not reported.
        if (seeded || !FileExists(host, source + name)) continue;
        // The first failed copy ends the loop and is returned; templates copied before it stay.
        if (Status copied = host.copyFile(source + name, target + name); !copied) return copied;
    }
    return target;
}

}  // namespace mnemora::host
