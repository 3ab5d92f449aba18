// HostContext: the hidden attribute (an extended attribute) and directory searches.
#include "host/host_context.h"

#include "host/database_drive.h"
#include "host/errors.h"

#include "engine/pool_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/xattr.h>

namespace mnemora::host {

namespace {

// The two error numbers may or may not be equal depending on the platform; either one means the
// file system keeps no extended attributes.
bool attributesUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

bool hiddenOnDisk(const QString& hostPath) {
    char value[8] = {};
    // A failure such as a missing attribute, an unsupported file system or an unreadable file
    // gives n == -1, so each of these reads as not hidden; only a first byte of '1' means hidden.
    const ssize_t n = ::getxattr(QFile::encodeName(hostPath).constData(), kHiddenAttribute, value, sizeof value);
    return n > 0 && value[0] == '1';
}

}  // namespace

Status HostContext::setHidden(const QString& path, bool hidden) const {
    // A pool on a database drive has no attribute to store, so only the pool's existence decides
    // the outcome, whatever `hidden` is.
    if (databasePath(path)) return FileExists(*this, path) ? Status::ok() : Status(errors::fileNotFound(path));
    Result<QString> host = resolve(path);
    if (!host) return host.status();
    // resolve() keeps unmatched names as given, so a missing file must be caught here before
    // touching attributes.
    if (!QFileInfo::exists(host.value())) return errors::fileNotFound(path);
    const QByteArray name = QFile::encodeName(host.value());
    // Hiding stores the single byte "1" without a terminator; showing removes the attribute,
    // because an absent attribute already means not hidden.
    const int rc = hidden ? ::setxattr(name.constData(), kHiddenAttribute, "1", 1, 0)
                          : ::removexattr(name.constData(), kHiddenAttribute);
    if (rc == 0) return Status::ok();
    const int error = errno;
    // Clearing an attribute the file never had (ENODATA) already leaves it not hidden.
    if (attributesUnsupported(error) || (!hidden && error == ENODATA)) return Status::ok();
    return errors::fromErrno(error, path);
}

bool HostContext::isHidden(const QString& path) const {
    if (databasePath(path)) return false;
    Result<QString> host = resolve(path);
    return host && hiddenOnDisk(host.value());
}

Result<QStringList> HostContext::dir(const QString& pattern, bool includeHidden) const {
    const SearchPattern split = splitSearchPattern(pattern);
    // The name may carry wildcards; checked with a stand-in so the other characters are judged.
    QString probe = split.name;
    probe.replace(u'*', u'x').replace(u'?', u'x');
    // For example, "*.MDB" is checked as "x.MDB", which must parse to exactly one name; a folder
    // separator in the name part fails here.
    if (Result<WindowsPath> name = parseWindowsPath(probe); !name || name->parts.size() != 1) {
        return errors::badFileName(pattern);
    }
    const QString folderText = split.folder.isEmpty() ? QStringLiteral(".") : split.folder;
    if (auto database = databasePath(folderText)) {
        // The pools whose label lies in this folder; a database drive hides nothing.
        Result<QList<engine::PoolSchema>> pools = databasePools().list(database->uri);
        if (!pools) return pools.status();
        // Labels are compared upper-cased: the label "DATA\POOL1" lies in folder DATA and lists as
        // "POOL1".
        const QString folderLabel = poolLabel(database->parts).toUpper();
        QStringList names;
        for (const engine::PoolSchema& pool : *pools) {
            const qsizetype cut = pool.label.lastIndexOf(u'\\');
            // At the drive root only labels whose text before the last backslash is empty match,
            // such as "\POOL1"; labels without a backslash are never listed.
            if (cut < 0 || pool.label.left(cut).toUpper() != (database->parts.isEmpty() ? QString() : folderLabel)) continue;
            const QString name = pool.label.mid(cut + 1);
            if (!name.isEmpty() && matchesWildcard(name, split.name)) names.append(name);
        }
        // Ties under case-insensitive comparison are broken by exact comparison, so "a" and "A"
        // always come out in the same order.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        return names;
    }
    Result<QString> folder = resolve(folderText);
    if (!folder) return folder.error();

    QStringList names;
    // Dot files and special entries are included; the isFile() test below keeps regular files
    // only. A folder that does not exist lists nothing.
    const QFileInfoList entries = QDir(folder.value()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || !matchesWildcard(entry.fileName(), split.name)) continue;
        // The hidden test is the extended attribute, read once per matching file only when hidden
        // files are excluded.
        if (!includeHidden && hiddenOnDisk(entry.filePath())) continue;
        names.append(entry.fileName());
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

}  // namespace mnemora::host
