/*
 * Builds the host file errors as classic runtime errors, with the path, and any detail after it,
 * as the error's text; fromErrno turns a failed system call's errno into the matching one.
 */
#include "host/errors.h"

#include <cerrno>
#include <cstring>

namespace mnemora::host::errors {

using classic::Fault;

namespace {
QString joined(const QString& path, const QString& detail) {
    // Example: "/x/a.mem" with detail "No such file" gives "/x/a.mem: No such file"; an empty
    // detail leaves the path alone.
    return detail.isEmpty() ? path : path + QStringLiteral(": ") + detail;
}
}  // namespace

Error badFileName(const QString& path) { return classic::error(Fault::BadFileName, {}, path); }
Error fileNotFound(const QString& path) { return classic::error(Fault::FileNotFound, {}, path); }
Error fileAlreadyExists(const QString& path) { return classic::error(Fault::FileAlreadyExists, {}, path); }
Error driveNotMapped(QChar drive, const QString& path) {
    // The drive letter is the error's only argument.
    return classic::error(Fault::DriveNotMapped, {QString(drive)}, path);
}
Error permissionDenied(const QString& path, const QString& detail) {
    return classic::error(Fault::PermissionDenied, {}, joined(path, detail));
}
Error pathFileAccess(const QString& path, const QString& detail) {
    return classic::error(Fault::PathFileAccess, {}, joined(path, detail));
}
Error pathNotFound(const QString& path, const QString& detail) {
    return classic::error(Fault::PathNotFound, {}, joined(path, detail));
}

Error fromErrno(int error, const QString& path) {
    // strerror's text is in the local 8-bit encoding and is decoded as such.
    const QString detail = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    // ENOENT and EEXIST build the error here because their named helpers take no detail; any errno
    // not listed becomes PathFileAccess.
    case ENOENT:
        return classic::error(Fault::FileNotFound, {}, joined(path, detail));
    case ENOTDIR:
        return pathNotFound(path, detail);
    case EACCES:
    case EPERM:
    case EROFS:
        return permissionDenied(path, detail);
    case EEXIST:
        return classic::error(Fault::FileAlreadyExists, {}, joined(path, detail));
    default:
        return pathFileAccess(path, detail);
    }
}

}  // namespace mnemora::host::errors
