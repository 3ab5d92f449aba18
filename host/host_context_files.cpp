// HostContext: file tests, copies, deletions and renames; the Windows directory.
#include "host/host_context.h"

#include "host/database_drive.h"
#include "host/errors.h"

#include "engine/pool_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace mnemora::host {

namespace {

// Only regular files (opening a FIFO or a device could block or have effects), and only
// readable ones. Asked without opening the file: closing any descriptor of a file drops
// every POSIX lock this process holds on it, and the file is often a database open here.
bool isReadableFile(const QString& hostPath) {
    const QByteArray path = QFile::encodeName(hostPath);
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The answers an open would give, without a second look-up of the path where they are
    // plain: the superuser reads any file, for the owner the owner's bits decide; anyone
    // else goes through the full check (groups, access lists).
    static const uid_t user = ::getuid();
    static const bool plainUser = user == ::geteuid();
    if (plainUser) {
        if (user == 0) return true;
        if (st.st_uid == user) return (st.st_mode & S_IRUSR) != 0;
    }
    return ::access(path.constData(), R_OK) == 0;
}

}  // namespace

bool FileExists(const HostContext& host, const QString& fileName) {
    if (auto database = host.databasePath(fileName)) {
        return !database->parts.isEmpty() && host.databasePools().exists(database->location).valueOr(false);
    }
    // Pool switches test the same few files over and over.
    if (const QString known = host.knownPath(fileName); !known.isEmpty() && isReadableFile(known)) return true;
    Result<QString> path = host.resolve(fileName);
    return path && isReadableFile(path.value());
}

QString WindowsDirectory(const HostContext& host) {
    const QString unknown = QStringLiteral("\\");
    Result<WindowsPath> path = parseWindowsPath(host.windowsDirSetting());
    if (!path || !path->isAbsolute()) return unknown;
    path->parts = appendParts({}, path->parts);
    Result<QString> hostPath = host.resolve(path.value());
    if (!hostPath) return unknown;
    if (!QFileInfo(hostPath.value()).isDir() && !QDir().mkpath(hostPath.value())) return unknown;
    QString text = windowsText(path.value());
    return AddBackslash(text);
}

Result<HostContext::CopyEnds> HostContext::copyEnds(const QString& source, const QString& destination) const {
    Result<QString> from = resolve(source);
    if (!from) return from.status();
    Result<QString> to = resolve(destination);
    if (!to) return to.status();
    CopyEnds ends{QFileInfo(from.value()), QFileInfo(to.value())};
    if (!ends.from.isFile()) return errors::fileNotFound(source);
    if (ends.to.isDir()) return errors::pathFileAccess(destination, QStringLiteral("is a folder"));
    return ends;
}

namespace {
Error onlyPools(const QString& path) {
    return errors::pathFileAccess(path, QStringLiteral("a database drive holds memories pools only"));
}
}  // namespace

Status HostContext::copyFile(const QString& source, const QString& destination) const {
    if (databasePath(source)) return onlyPools(source);
    if (databasePath(destination)) return onlyPools(destination);
    Result<CopyEnds> ends = copyEnds(source, destination);
    if (!ends) return ends.status();
    const QFileInfo& fromInfo = ends->from;
    const QFileInfo& toInfo = ends->to;
    if (!toInfo.dir().exists()) return errors::pathNotFound(destination);
    if (toInfo.exists() && toInfo.canonicalFilePath() == fromInfo.canonicalFilePath()) return Status::ok();

    QFile in(fromInfo.filePath());
    if (!in.open(QIODevice::ReadOnly)) return errors::permissionDenied(source, in.errorString());
    QSaveFile out(toInfo.filePath());
    if (!out.open(QIODevice::WriteOnly)) {
        return out.error() == QFileDevice::PermissionsError ? errors::permissionDenied(destination, out.errorString())
                                                            : errors::pathFileAccess(destination, out.errorString());
    }
    if (Status copied = copyBytes(in, out, source, destination); !copied) {
        out.cancelWriting();
        return copied;
    }
    if (!out.commit()) return errors::pathFileAccess(destination, out.errorString());
    return finishCopy(source, destination, toInfo.filePath(), fromInfo);
}

Status HostContext::copyFileToNew(const QString& source, const QString& destination) const {
    if (databasePath(source)) return onlyPools(source);
    if (auto database = databasePath(destination)) {
        // A copy of the template pool onto a database drive is a new, empty pool schema.
        if (!FileExists(*this, source)) return errors::fileNotFound(source);
        if (database->parts.isEmpty()) return errors::pathFileAccess(destination, QStringLiteral("is a folder"));
        const Status created = databasePools().create(database->location, poolLabel(database->parts));
        if (!created && created.number() == errors::kFileAlreadyExists) return errors::fileAlreadyExists(destination);
        return created;
    }
    Result<CopyEnds> ends = copyEnds(source, destination);
    if (!ends) return ends.status();
    const QFileInfo& fromInfo = ends->from;
    const QString to = ends->to.filePath();
    if (ends->to.exists()) return errors::fileAlreadyExists(destination);
    if (!ends->to.dir().exists()) return errors::pathNotFound(destination);

    QFile in(fromInfo.filePath());
    if (!in.open(QIODevice::ReadOnly)) return errors::permissionDenied(source, in.errorString());
    QTemporaryFile out(to + QStringLiteral(".XXXXXX"));
    if (!out.open()) return errors::pathFileAccess(destination, out.errorString());
    if (Status copied = copyBytes(in, out, source, destination); !copied) return copied;
    if (!out.flush() || ::fsync(out.handle()) != 0) return errors::pathFileAccess(destination, out.errorString());
    // link() fails when the name is taken, where a rename would replace a file that another
    // process may already hold open as a database; the temporary name goes either way.
    if (::link(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(to).constData()) != 0) {
        return errno == EEXIST ? errors::fileAlreadyExists(destination) : errors::fromErrno(errno, destination);
    }
    return finishCopy(source, destination, to, fromInfo);
}

Status HostContext::copyBytes(QFile& in, QFileDevice& out, const QString& source, const QString& destination) {
    QByteArray buffer;
    while (!in.atEnd()) {
        buffer = in.read(1 << 20);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) return errors::pathFileAccess(source, in.errorString());
        if (out.write(buffer) != buffer.size()) return errors::pathFileAccess(destination, out.errorString());
    }
    return Status::ok();
}

Status HostContext::finishCopy(const QString& source, const QString& destination, const QString& hostDestination,
                               const QFileInfo& sourceInfo) const {
    QFile written(hostDestination);
    if (written.open(QIODevice::ReadWrite)) {
        (void)written.setFileTime(sourceInfo.lastModified(), QFileDevice::FileModificationTime);
    }
    return setHidden(destination, isHidden(source));
}

Status HostContext::deleteFile(const QString& path) const {
    if (auto database = databasePath(path)) {
        if (!FileExists(*this, path)) return errors::fileNotFound(path);
        return databasePools().drop(database->location);
    }
    Result<QString> host = resolve(path);
    if (!host) return host.status();
    const QFileInfo info(host.value());
    if (!info.exists() && !info.isSymLink()) return errors::fileNotFound(path);
    if (info.isDir()) return errors::fileNotFound(path);
    if (std::remove(QFile::encodeName(host.value()).constData()) != 0) return errors::fromErrno(errno, path);
    return Status::ok();
}

Status HostContext::renameFile(const QString& from, const QString& to) const {
    if (databasePath(from)) return onlyPools(from);
    if (databasePath(to)) return onlyPools(to);
    Result<QString> source = resolve(from);
    if (!source) return source.status();
    Result<WindowsPath> target = absolutePath(to);
    if (!target) return target.status();
    Result<QString> destination = resolve(target.value());
    if (!destination) return destination.status();

    const QFileInfo sourceInfo(source.value());
    if (!sourceInfo.exists() && !sourceInfo.isSymLink()) return errors::fileNotFound(from);
    QString destinationPath = destination.value();
    if (destinationPath == source.value()) {
        // Both names found the same entry: a change of letter case only, which Windows allows.
        if (target->parts.isEmpty()) return Status::ok();
        destinationPath = sourceInfo.dir().filePath(target->parts.last());
        if (destinationPath == source.value()) return Status::ok();
    } else if (QFileInfo::exists(destinationPath) || QFileInfo(destinationPath).isSymLink()) {
        return errors::fileAlreadyExists(to);
    }
    if (!QFileInfo(destinationPath).dir().exists()) return errors::pathNotFound(to);
    if (std::rename(QFile::encodeName(source.value()).constData(), QFile::encodeName(destinationPath).constData()) == 0) {
        return Status::ok();
    }
    const int error = errno;
    if (error == EXDEV && sourceInfo.isFile()) {  // another file system: copy, then remove
        QFile file(source.value());
        if (file.rename(destinationPath)) return Status::ok();
        return errors::pathFileAccess(from, file.errorString());
    }
    return errors::fromErrno(error, from);
}

}  // namespace mnemora::host
