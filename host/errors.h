// The file errors of host/: the classic runtime numbers and descriptions ("File not found",
// "Path not found", ...), so that logs and result texts read as the server's callers
// expect. The description is what the server records; the detail names the path or the
// system error and is for logs only.
#pragma once

#include "engine/status.h"

namespace mnemora::host::errors {

enum Number : int {
    kBadFileName = 52,
    kFileNotFound = 53,
    kFileAlreadyExists = 58,
    kDeviceUnavailable = 68,
    kPermissionDenied = 70,
    kPathFileAccess = 75,
    kPathNotFound = 76,
};

Error badFileName(const QString& path);
Error fileNotFound(const QString& path);
Error fileAlreadyExists(const QString& path);
// A drive letter with no host folder behind it; the description names the drive and the
// variable that would map it, because this is the error a user meets first.
Error driveNotMapped(QChar drive, const QString& path);
Error permissionDenied(const QString& path, const QString& detail = {});
Error pathFileAccess(const QString& path, const QString& detail = {});
Error pathNotFound(const QString& path, const QString& detail = {});

// Maps an errno value from a failed system call on `path` to one of the errors above.
Error fromErrno(int error, const QString& path);

}  // namespace mnemora::host::errors
