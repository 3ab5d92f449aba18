// The application folder: where the server finds its templates ("Empty.mem", "KDSSYS.KDS")
// and writes "Trace.QXB", given as a drive path with a trailing "\". It is the folder named
// by MNEMORA_APP_DIR, else $MNEMORA_ROOT/app, so that one root holds everything a server
// writes; templates missing there are seeded from the built or installed ones.
#pragma once

#include "base/status.h"
#include "host/host_context.h"

#include <QString>

namespace mnemora::host {

// The file names seeded into the application folder while they are missing there.
QStringList applicationTemplates();

// Where the templates of this build or installation are: `share/mnemora` beside the
// executable's folder when it holds them (an installation), else the executable's folder
// (a build tree). REQUIRES: executableFolder is an absolute host path.
QString templatesFolder(const QString& executableFolder);

// MNEMORA_APP_DIR when set (a host path when it starts with "/", otherwise a Windows
// path), else $MNEMORA_ROOT/app. The folder is created when missing, and each template
// missing there is copied from `templates` (a template the user changed is kept).
// Fails when no drive holds the folder or it cannot be made or seeded.
Result<QString> applicationFolder(const HostContext& host, const QString& templates);

}  // namespace mnemora::host
