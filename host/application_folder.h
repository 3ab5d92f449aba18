// The application folder: where the server finds its templates ("Empty.mem", "KDSSYS.KDS")
// and writes "Trace.QXB", given as a drive path with a trailing "\". It is the executable's
// folder, one named by MNEMORA_APP_DIR, or a seeded $MNEMORA_ROOT/app when the installed
// folder cannot be written.
#pragma once

#include "engine/status.h"
#include "host/host_context.h"

#include <QString>

namespace mnemora::host {

// The file names copied from an unwritable installed folder into $MNEMORA_ROOT/app.
QStringList applicationTemplates();

// MNEMORA_APP_DIR wins when set: a host path when it starts with "/", otherwise a Windows
// path; it is used as named. Else the executable's folder when it can be written; else
// $MNEMORA_ROOT/app, into which each template is copied from the executable's folder while
// it is missing there (a template the user changed is kept).
// REQUIRES: executableFolder is an absolute host path. Fails when no drive holds the folder
// chosen or the fallback folder cannot be made.
Result<QString> applicationFolder(const HostContext& host, const QString& executableFolder);
// The same decision with the writability of `executableFolder` given by the caller.
Result<QString> applicationFolder(const HostContext& host, const QString& executableFolder,
                                  bool executableFolderWritable);

}  // namespace mnemora::host
