#include "host/errors.h"

#include <cerrno>
#include <cstring>

namespace mnemora::host::errors {

namespace {
QString joined(const QString& path, const QString& detail) {
    return detail.isEmpty() ? path : path + QStringLiteral(": ") + detail;
}
}  // namespace

Error badFileName(const QString& path) { return {kBadFileName, QStringLiteral("Bad file name or number"), path}; }

Error fileNotFound(const QString& path) { return {kFileNotFound, QStringLiteral("File not found"), path}; }

Error fileAlreadyExists(const QString& path) {
    return {kFileAlreadyExists, QStringLiteral("File already exists"), path};
}

Error driveNotMapped(QChar drive, const QString& path) {
    return {kDeviceUnavailable,
            QStringLiteral("Device unavailable: drive %1: is not mapped (set MNEMORA_DRIVE_%1 to a folder)")
                .arg(drive),
            path};
}

Error permissionDenied(const QString& path, const QString& detail) {
    return {kPermissionDenied, QStringLiteral("Permission denied"), joined(path, detail)};
}

Error pathFileAccess(const QString& path, const QString& detail) {
    return {kPathFileAccess, QStringLiteral("Path/File access error"), joined(path, detail)};
}

Error pathNotFound(const QString& path, const QString& detail) {
    return {kPathNotFound, QStringLiteral("Path not found"), joined(path, detail)};
}

Error fromErrno(int error, const QString& path) {
    const QString detail = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case ENOENT:
        return {kFileNotFound, QStringLiteral("File not found"), joined(path, detail)};
    case ENOTDIR:
        return pathNotFound(path, detail);
    case EACCES:
    case EPERM:
    case EROFS:
        return permissionDenied(path, detail);
    case EEXIST:
        return {kFileAlreadyExists, QStringLiteral("File already exists"), joined(path, detail)};
    default:
        return pathFileAccess(path, detail);
    }
}

}  // namespace mnemora::host::errors
