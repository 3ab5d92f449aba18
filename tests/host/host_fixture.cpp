/*
 * Probes that let tests skip what this environment cannot do: a check for an effective root user
 * and a check that the temporary folder keeps user extended attributes.
 */
#include "host_fixture.h"

#include <sys/xattr.h>
#include <unistd.h>

namespace mnemora::host::testing {

bool HostFixture::runningAsRoot() { return ::geteuid() == 0; }

bool HostFixture::extendedAttributesWork() const {
    const QString probe = t() + QStringLiteral("/.xattr-probe");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.close();
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    // The probe file is removed whatever the outcome, so it leaves no entry for a later
    // snapshot().
    QFile::remove(probe);
    return ok;
}

}  // namespace mnemora::host::testing
