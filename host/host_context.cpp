// HostContext: construction, path resolution and the current drive and folders.
#include "host/host_context.h"

#include "host/errors.h"

#include "engine/database_location.h"
#include "host/database_drive.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace mnemora::host {

namespace {

// Avoids a double slash when the folder is "/".
QString joinHost(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool entryExists(const QString& hostPath) {
    struct stat st;
    // lstat does not follow a final symbolic link, so a link whose target is gone still counts as
    // an entry.
    return ::lstat(QFile::encodeName(hostPath).constData(), &st) == 0;
}

// The entry of `folder` whose name equals `name` without regard to case; when several do
// (possible on a case-sensitive disk), the smallest name, so the choice is stable. Names the
// server upper-cased count as equal too: capitals may be longer than the letters they come
// from ("Straße" gives "STRASSE", "ﬁle" gives "FILE"), which a comparison letter by letter
// never matches.
QString findIgnoringCase(const QString& folder, const QString& name) {
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString upper = name.toUpper();
    QString best;
    for (const QString& entry : entries) {
        // Example: "Straße" upper-cases to "STRASSE", so an entry named "STRASSE" matches through
        // the second test though the case-insensitive compare fails.
        const bool same = entry.compare(name, Qt::CaseInsensitive) == 0 || entry.toUpper() == upper;
        // The comparison is by UTF-16 code units, so of "Data" and "data", "Data" is chosen.
        if (same && (best.isEmpty() || entry < best)) best = entry;
    }
    return best;
}

// `exists`: set to whether the path names an entry on the disk.
QString resolveCase(const QString& base, const QStringList& parts, bool* exists = nullptr) {
    // The usual case costs one system call: when the path exists as written, every folder
    // on the way exists as written too, and an exact name always wins over a case match.
    QString exactPath = base;
    for (const QString& name : parts) exactPath = joinHost(exactPath, name);
    // Set true first, since an exact hit returns at once.
    if (exists) *exists = true;
    if (entryExists(exactPath)) return exactPath;

    QString path = base;
    // Once a folder on the way is missing, onDisk stays false and later names are joined as
    // written, without listing any folder.
    bool onDisk = entryExists(base);
    for (const QString& name : parts) {
        const QString exact = joinHost(path, name);
        if (onDisk && !entryExists(exact)) {
            // Example: parts {"DATA", "Pool.mem"} under "/r", with "/r/data/pool.mem" on disk,
            // give "/r/data/pool.mem".
            const QString found = findIgnoringCase(path, name);
            if (!found.isEmpty()) {
                path = joinHost(path, found);
                continue;
            }
            // No match at all: this name and every later one are taken as written.
            onDisk = false;
        }
        path = exact;
    }
    // True only when every name was found, exactly or by case.
    if (exists) *exists = onDisk;
    return path;
}

bool isUnder(const QString& path, const QString& root) {
    if (root == u"/") return true;
    // The "/" after the prefix keeps "/data2" from counting as under "/data"; root "/" holds every
    // path.
    return path == root || (path.startsWith(root) && path.at(root.size()) == u'/');
}

// Empty pieces from leading or doubled slashes are dropped.
QStringList hostParts(const QString& relative) { return relative.split(u'/', Qt::SkipEmptyParts); }

}  // namespace

HostContext::HostContext(const QProcessEnvironment& env, const QString& startFolder)
    : drives_(DriveMap::fromEnvironment(env)),
      windowsDirSetting_(env.value(QStringLiteral("MNEMORA_WINDOWS_DIR"))),
      appDirSetting_(env.value(QStringLiteral("MNEMORA_APP_DIR"))) {
    if (windowsDirSetting_.isEmpty()) windowsDirSetting_ = QStringLiteral("C:\\WINDOWS");
    // A start folder under a mapped drive becomes the current drive and that drive's current
    // folder; any failure falls through to the default choice below.
    if (!startFolder.isEmpty()) {
        if (Result<QString> start = toDrivePath(startFolder); start.isOk()) {
            Result<WindowsPath> parsed = parseWindowsPath(start.value());
            if (parsed.isOk() && parsed->kind == WindowsPath::Kind::Absolute) {
                currentDrive_ = parsed->drive;
                currentFolders_[driveIndex(parsed->drive)] = parsed->parts;
                return;
            }
        }
    }
    const QList<QChar> letters = drives_.letters();
    // Otherwise C: is current when mapped, else the first mapped letter; with no drive mapped,
    // currentDrive_ is left unchanged.
    if (drives_.isMapped(u'C')) {
        currentDrive_ = u'C';
    } else if (!letters.isEmpty()) {
        currentDrive_ = letters.first();
    }
}

int HostContext::driveIndex(QChar drive) {
    const char16_t c = drive.toUpper().unicode();
    return c >= u'A' && c <= u'Z' ? c - u'A' : -1;
}

Result<WindowsPath> HostContext::absolutePath(const QString& path) const { return absolutePath(path, nullptr); }

Result<WindowsPath> HostContext::absolutePath(const QString& path, quint64* generation) const {
    Result<WindowsPath> parsed = parseWindowsPath(path);
    if (!parsed) return parsed;
    WindowsPath p = std::move(parsed).value();
    // The generation is read under the same lock as the current folders, so a caller can tell
    // later whether chDrive or chDir moved them in between.
    std::lock_guard lock(mutex_);
    if (generation) *generation = generation_;
    switch (p.kind) {
    case WindowsPath::Kind::Unc:
    case WindowsPath::Kind::Absolute:
        // Absolute and UNC paths ignore the current drive and folders; their parts still pass
        // through appendParts from an empty base.
        p.parts = appendParts({}, p.parts);
        return p;
    case WindowsPath::Kind::DriveRelative:
        // "D:sub" takes D:'s own current folder as its base.
        p.parts = appendParts(currentFolders_[driveIndex(p.drive)], p.parts);
        break;
    case WindowsPath::Kind::Rooted:
        // A rooted path such as "\x" starts at the root of the current drive.
        p.drive = currentDrive_;
        p.parts = appendParts({}, p.parts);
        break;
    case WindowsPath::Kind::Relative:
        p.drive = currentDrive_;
        // An unset current drive gives index -1 and is reported with "?" as its letter.
        if (driveIndex(p.drive) < 0) return errors::driveNotMapped(u'?', path);  // no drive mapped at all
        p.parts = appendParts(currentFolders_[driveIndex(p.drive)], p.parts);
        break;
    }
    // A rooted path with no current drive fails here.
    if (driveIndex(p.drive) < 0) return errors::driveNotMapped(u'?', path);
    // From here on the path names its drive and its full folder list.
    p.kind = WindowsPath::Kind::Absolute;
    return p;
}

Result<QString> HostContext::fullPath(const QString& path) const {
    Result<WindowsPath> absolute = absolutePath(path);
    if (!absolute) return absolute.error();
    return windowsText(absolute.value());
}

Result<QString> HostContext::resolve(const QString& path) const {
    quint64 generation = 0;
    // The generation is captured with the absolute path, for the staleness check below.
    Result<WindowsPath> absolute = absolutePath(path, &generation);
    if (!absolute) return absolute.error();
    bool exists = false;
    Result<QString> resolved = resolve(absolute.value(), &exists);
    // Only existing entries are remembered, keyed by the text as given, because a relative text
    // means another file once the current folder moves. An entry made absolute before a chDrive or
    // chDir is dropped, and at 256 entries the whole table is emptied.
    if (resolved && exists) {
        constexpr qsizetype kRemembered = 256;
        std::lock_guard lock(mutex_);
        if (generation != generation_) return resolved;
        if (knownPaths_.size() >= kRemembered) knownPaths_.clear();
        knownPaths_.insert(path, resolved.value());
    }
    return resolved;
}

QString HostContext::knownPath(const QString& path) const {
    std::lock_guard lock(mutex_);
    // Empty for a path not remembered.
    return knownPaths_.value(path);
}

Result<QString> HostContext::resolve(const WindowsPath& absolute) const { return resolve(absolute, nullptr); }

std::optional<HostContext::DatabasePath> HostContext::databasePath(const WindowsPath& absolute) const {
    // A UNC path looks up its share and an absolute path its drive letter; any other kind has no
    // URI.
    const QString uri = absolute.kind == WindowsPath::Kind::Unc ? drives_.shareDatabaseUri(absolute.server, absolute.share)
                        : absolute.kind == WindowsPath::Kind::Absolute ? drives_.databaseUri(absolute.drive)
                                                                        : QString();
    if (uri.isEmpty()) return std::nullopt;
    // The schema comes from the names below the drive or share root only, so the same pool keeps
    // one schema under any letter.
    return DatabasePath{uri, absolute.parts, engine::databaseLocation({uri, poolSchemaName(absolute.parts)})};
}

std::optional<HostContext::DatabasePath> HostContext::databasePath(const QString& path) const {
    Result<WindowsPath> absolute = absolutePath(path);
    if (!absolute) return std::nullopt;
    return databasePath(absolute.value());
}

Result<QString> HostContext::resolve(const WindowsPath& absolute, bool* exists) const {
    if (auto database = databasePath(absolute)) {
        if (exists) *exists = false;  // not remembered: the pool may come and go elsewhere
        return database->location;
    }
    if (absolute.kind == WindowsPath::Kind::Unc) {
        QStringList parts{absolute.server, absolute.share};
        parts += absolute.parts;
        // Example: \\fs\data\a.mem resolves under uncRoot as fs/data/a.mem, each name matched by
        // case when needed.
        return resolveCase(drives_.uncRoot(), parts, exists);
    }
    const QString root = drives_.hostRoot(absolute.drive);
    // Neither a host folder nor a database stands behind the letter.
    if (root.isEmpty()) return errors::driveNotMapped(absolute.drive, windowsText(absolute));
    return resolveCase(root, absolute.parts, exists);
}

Result<QString> HostContext::toDrivePath(const QString& hostPath) const {
    // Only absolute host paths can be placed under a drive.
    if (QDir::isRelativePath(hostPath)) return errors::badFileName(hostPath);
    const QString path = QDir::cleanPath(hostPath);
    QString best;
    qsizetype bestLength = -1;
    // The longest host root holding the path wins, and the strict > keeps the earlier letter on a
    // tie: with Z: on "/" and C: on "/r/drive_c", "/r/drive_c/x" gives "C:\x", not
    // "Z:\r\drive_c\x".
    for (QChar letter : drives_.letters()) {  // alphabetical: the first of equal roots wins
        const QString root = drives_.hostRoot(letter);
        if (root.isEmpty()) continue;  // a database drive holds no host folder
        if (!isUnder(path, root) || root.size() <= bestLength) continue;
        const QStringList parts = hostParts(root == u"/" ? path : path.mid(root.size()));
        best = QString(letter) + QStringLiteral(":\\") + parts.join(u'\\');
        bestLength = root.size();
    }
    const QString unc = drives_.uncRoot();
    if (isUnder(path, unc) && path != unc) {
        const QStringList parts = hostParts(path.mid(unc.size()));
        // A UNC folder competes by the length of uncRoot plus "/SERVER/SHARE" and needs both
        // names, so "/r/unc/fs" alone gives no UNC path.
        const qsizetype length = unc.size() + 1 + (parts.size() >= 2 ? parts[0].size() + 1 + parts[1].size() : 0);
        if (parts.size() >= 2 && length > bestLength) {
            best = QStringLiteral("\\\\") + parts.join(u'\\');
            bestLength = length;
        }
    }
    if (bestLength < 0) return errors::pathNotFound(hostPath, QStringLiteral("no drive holds this host folder"));
    // A host name may hold characters a drive path cannot carry (a backslash splits it).
    if (path.contains(u'\\')) return errors::badFileName(hostPath);
    // The built text must parse back as an absolute path, or the host name holds something a drive
    // path cannot carry.
    if (Result<WindowsPath> back = parseWindowsPath(best); !back || !back->isAbsolute()) return errors::badFileName(hostPath);
    return best;
}

Status HostContext::chDrive(const QString& drive) {
    // An empty drive text changes nothing and succeeds.
    if (drive.isEmpty()) return Status::ok();
    // Only the first character counts, so "d:\x" selects D:.
    const QChar letter = drive.at(0).toUpper();
    if (!drives_.isMapped(letter)) return errors::driveNotMapped(letter, drive);
    std::lock_guard lock(mutex_);
    currentDrive_ = letter;
    // Bumping the generation and emptying the remembered paths keeps relative texts from resolving
    // to where they pointed before the change.
    ++generation_;
    knownPaths_.clear();
    return Status::ok();
}

Status HostContext::chDir(const QString& path) {
    Result<WindowsPath> absolute = absolutePath(path);
    if (!absolute) return absolute.status();
    // Only a drive can have a current folder.
    if (absolute->kind == WindowsPath::Kind::Unc) {
        return errors::pathNotFound(path, QStringLiteral("a network path cannot be a drive's current folder"));
    }
    Result<QString> host = resolve(absolute.value());
    if (!host) return host.status();
    // On a database drive every folder is present.
    if (!databasePath(absolute.value()) && !QFileInfo(host.value()).isDir()) return errors::pathNotFound(path);
    std::lock_guard lock(mutex_);
    // The folder is stored as parts, so the same drive-relative text now resolves beneath it.
    currentFolders_[driveIndex(absolute->drive)] = absolute->parts;
    // For the same reason as in chDrive, remembered paths are dropped.
    ++generation_;
    knownPaths_.clear();
    return Status::ok();
}

Result<QString> HostContext::curDir(const QString& drive) const {
    std::lock_guard lock(mutex_);
    // An empty text asks about the current drive; a null current drive is reported as "?".
    const QChar letter = drive.isEmpty() ? currentDrive_ : drive.at(0).toUpper();
    if (!drives_.isMapped(letter)) return errors::driveNotMapped(letter.isNull() ? QChar(u'?') : letter, drive);
    // Example: current folder {"work", "sub"} on C: gives "C:\work\sub"; the drive's root gives
    // "C:\".
    return QString(letter) + QStringLiteral(":\\") + currentFolders_[driveIndex(letter)].join(u'\\');
}

}  // namespace mnemora::host
