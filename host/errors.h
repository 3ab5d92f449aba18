// The file errors of host/, by name: the classic runtime numbers and descriptions ("File not
// found", "Path not found", ...) from the table in base/, so that logs and result texts read
// as the server's callers expect. The description is what the server records; the detail names the path or the
// system error and is for logs only.
#pragma once

#include "base/classic_errors.h"

namespace mnemora::host::errors {

enum Number : int {
    kBadFileName = classic::number(classic::Fault::BadFileName),
    kFileNotFound = classic::number(classic::Fault::FileNotFound),
    kFileAlreadyExists = classic::number(classic::Fault::FileAlreadyExists),
    kDeviceUnavailable = classic::number(classic::Fault::DriveNotMapped),
    kPermissionDenied = classic::number(classic::Fault::PermissionDenied),
    kPathFileAccess = classic::number(classic::Fault::PathFileAccess),
    kPathNotFound = classic::number(classic::Fault::PathNotFound),
};

Error badFileName(const QString& path);
Error fileNotFound(const QString& path);
Error fileAlreadyExists(const QString& path);
// A drive letter with no host folder behind it.
Error driveNotMapped(QChar drive, const QString& path);
Error permissionDenied(const QString& path, const QString& detail = {});
Error pathFileAccess(const QString& path, const QString& detail = {});
Error pathNotFound(const QString& path, const QString& detail = {});

// Maps an errno value from a failed system call on `path` to one of the errors above.
Error fromErrno(int error, const QString& path);

}  // namespace mnemora::host::errors
