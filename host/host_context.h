// HostContext: the Windows file system as one server process sees it: the drive map, the
// current drive, each drive's current folder and the settings read from the environment.
// Callers pass it explicitly; the host process's own working folder is never changed
// (relative paths resolve here). One per process, shared by every apartment thread: the
// current drive and folders and the memory of resolved paths are kept under a lock.
#pragma once

#include "base/status.h"
#include "engine/pool_format.h"
#include "host/drive_map.h"
#include "host/system_info.h"
#include "host/windows_path.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <mutex>
#include <optional>

namespace mnemora::host {

// The extended attribute that carries the hidden attribute ("1" when hidden; absent when not).
inline constexpr char kHiddenAttribute[] = "user.mnemora.hidden";

// Resolution: names are matched against the disk without regard to letter case (the server
// upper-cases file names and still expects to find them); from the first name that does not
// exist on, names are kept as given, so a new file is created with the name as given.
// A path on an unmapped drive fails with "Device unavailable" naming the drive, and nothing
// is created.
class HostContext {
public:
    // `env`: the process environment (the server passes QProcessEnvironment::systemEnvironment()).
    // `startFolder`: a host folder that becomes the current drive and folder (the server
    // passes its working folder); when empty or on no drive, the current drive is C: (else
    // the first mapped drive) at its root. Reads MNEMORA_ROOT, XDG_DATA_HOME, HOME,
    // MNEMORA_DRIVE_<LETTER>, MNEMORA_WINDOWS_DIR and MNEMORA_APP_DIR.
    explicit HostContext(const QProcessEnvironment& env, const QString& startFolder = {});

    const DriveMap& drives() const { return drives_; }
    // The configured Windows directory text (default "C:\WINDOWS"); see WindowsDirectory().
    QString windowsDirSetting() const { return windowsDirSetting_; }
    // MNEMORA_APP_DIR as given (empty when unset); see applicationFolder().
    QString appDirSetting() const { return appDirSetting_; }

    // --- paths ---
    // The absolute form of `path` (relative forms against the current drive and folders),
    // normalised: "C:\a\..\b" gives "C:\b", "c:/x" gives "C:\x".
    Result<WindowsPath> absolutePath(const QString& path) const;
    Result<QString> fullPath(const QString& path) const;
    // The host path of `path`, letter case resolved against the disk as described above.
    Result<QString> resolve(const QString& path) const;
    Result<QString> resolve(const WindowsPath& absolute) const;  // REQUIRES: absolute.isAbsolute()
    // The host path that `path` (the same text) last resolved to when that path was on the
    // disk; empty when there is none. A caller that tests the file anyway spares the
    // resolution (which lists folders when the letter case differs); if the file is gone,
    // it resolves again.
    QString knownPath(const QString& path) const;
    // The drive path of an absolute host path, on the most specific drive that holds it
    // ("/x/y" is "Z:\x\y" when only Z: holds it); under the UNC folder, "\\SERVER\SHARE\...".
    // Lexical: symbolic links are not followed. Fails when no drive holds the path.
    Result<QString> toDrivePath(const QString& hostPath) const;

    // --- current drive and folder (ChDrive, ChDir, CurDir) ---
    QChar currentDrive() const {
        std::lock_guard lock(mutex_);
        return currentDrive_;
    }
    // The first character of `drive` names the drive; an empty text changes nothing.
    Status chDrive(const QString& drive);
    // Changes the current folder of the drive named in `path` (or of the current drive),
    // not the current drive. The folder must exist; "Path not found" otherwise.
    Status chDir(const QString& path);
    // "C:\DATA", or "C:\" at the root; `drive` empty means the current drive.
    Result<QString> curDir(const QString& drive = {}) const;

    // --- files ---
    // FileCopy: overwrites the destination. The copy is written beside the destination and
    // renamed over it, so a failed copy never leaves a half-written file. The hidden
    // attribute and the modification time go along, as a Windows copy keeps them.
    Status copyFile(const QString& source, const QString& destination) const;
    // The same for a file that must not exist yet (a new database): the copy is linked into
    // place only while the name is free, so a process creating the same file at the same
    // moment never has it replaced under its open database. "File already exists" otherwise.
    Status copyFileToNew(const QString& source, const QString& destination) const;
    // Kill: removes one file ("File not found" for a folder or a missing file).
    Status deleteFile(const QString& path) const;
    // Name ... As ...: moves a file or folder; "File already exists" when the new name is
    // taken by another entry (a change of letter case alone is allowed).
    Status renameFile(const QString& from, const QString& to) const;

    // --- attributes and directory search ---
    // Where the file system has no extended attributes the attribute is ignored: setting
    // succeeds and reading says "not hidden".
    Status setHidden(const QString& path, bool hidden) const;
    bool isHidden(const QString& path) const;
    // Dir: the names (without folder) of the files in the pattern's folder that match its
    // last name ("*" and "?", letter case ignored), sorted without regard to case. Folders
    // are never listed; hidden files only with `includeHidden`. A folder that does not exist
    // gives no names; an unmapped drive or a bad name fails.
    Result<QStringList> dir(const QString& pattern, bool includeHidden = false) const;

    // --- system information ---
    SystemInfo systemInfo() const {
        std::optional<SystemInfo> override;
        {
            std::lock_guard lock(mutex_);
            override = systemInfoOverride_;
        }
        return override ? *override : querySystemInfo();
    }
    // Tests (and diagnostics) make the process report another platform; nullopt restores it.
    void setSystemInfoOverride(std::optional<SystemInfo> info) {
        std::lock_guard lock(mutex_);
        systemInfoOverride_ = info;
    }

    // Database drives (database_drive.h): resolve() gives the database location
    // ("<URI>#<schema>") of a path on one; these tell such a path apart.
    struct DatabasePath {
        QString uri;
        QStringList parts;  // below the drive or share root
        QString location;   // "<URI>#<schema>"
    };
    // nullopt for a path on a host folder (or a bad path).
    std::optional<DatabasePath> databasePath(const QString& path) const;
    std::optional<DatabasePath> databasePath(const WindowsPath& absolute) const;
    // The pools of the database drives, asked through connections kept between calls.
    engine::DatabasePools& databasePools() const { return *databasePools_; }

private:
    // The two files of a copy, resolved: the source a file, the destination no folder.
    struct CopyEnds {
        QFileInfo from;
        QFileInfo to;
    };
    Result<CopyEnds> copyEnds(const QString& source, const QString& destination) const;
    static Status copyBytes(QFile& in, QFileDevice& out, const QString& source, const QString& destination);
    Status finishCopy(const QString& source, const QString& destination, const QString& hostDestination,
                      const QFileInfo& sourceInfo) const;
    static int driveIndex(QChar drive);
    // `exists` (may be null): set to whether the resolved path is on the disk.
    Result<QString> resolve(const WindowsPath& absolute, bool* exists) const;
    // absolutePath(), and the generation of the current drive and folders it was made with.
    Result<WindowsPath> absolutePath(const QString& path, quint64* generation) const;

    DriveMap drives_;  // fixed after construction
    std::unique_ptr<engine::DatabasePools> databasePools_ = std::make_unique<engine::DatabasePools>();
    QString windowsDirSetting_;
    QString appDirSetting_;
    QChar currentDrive_;
    std::array<QStringList, 26> currentFolders_;  // parts below each drive's root
    std::optional<SystemInfo> systemInfoOverride_;
    // Texts resolved to paths that were on the disk; relative texts depend on the current
    // drive and folders, so changing those forgets them all.
    mutable QHash<QString, QString> knownPaths_;
    // Counts the changes of the current drive and folders, so that a path resolved against
    // the ones before a change is not remembered after it.
    quint64 generation_ = 0;
    // Guards the current drive and folders, knownPaths_, generation_ and the override:
    // apartments on threads of their own share this context.
    mutable std::mutex mutex_;
};

// FileExists: true when the file is a regular file that can be opened for reading; false
// for a folder, a missing file, no permission, a bad name or an unmapped drive.
bool FileExists(const HostContext& host, const QString& fileName);

// WindowsDirectory: the Windows directory with a trailing "\" ("C:\WINDOWS\" unless
// MNEMORA_WINDOWS_DIR names another absolute Windows path), created on the host when
// missing, as Windows always has one. "\" when it cannot be determined or created.
QString WindowsDirectory(const HostContext& host);

}  // namespace mnemora::host
