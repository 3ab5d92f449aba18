/*
 * Builds and answers a drive map. For each of the 26 letters it holds either a cleaned absolute
 * host folder in roots_ or a database URI in databases_, never both, plus share URIs keyed by
 * upper-cased "SERVER\SHARE". fromEnvironment settles the root first and maps Z: and C:.
 * MNEMORA_DRIVE_ variables may then replace or remove those, and MNEMORA_SHARE_ variables add
 * shares. Lookups accept letters in either case and return empty strings for anything unmapped or
 * not a letter.
 */
#include "host/drive_map.h"

#include "engine/database_location.h"

#include <QDir>
#include <QFileInfo>

namespace mnemora::host {

namespace {

QString cleanAbsolute(const QString& hostPath) {
    // absoluteFilePath completes a relative path against the process's current folder before
    // cleanPath drops "." and ".." steps.
    return QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
}

QString defaultRoot(const QProcessEnvironment& env) {
    // MNEMORA_ROOT, when set, outranks every XDG setting.
    if (const QString root = env.value(QStringLiteral("MNEMORA_ROOT")); !root.isEmpty()) return cleanAbsolute(root);
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    QString data = env.value(QStringLiteral("XDG_DATA_HOME"));
    // Example: with no usable XDG_DATA_HOME and HOME "/home/u", the root is
    // "/home/u/.local/share/mnemora"; with no HOME, Qt's home path stands in.
    if (data.isEmpty() || QDir::isRelativePath(data)) {
        QString home = env.value(QStringLiteral("HOME"));
        if (home.isEmpty()) home = QDir::homePath();
        data = home + QStringLiteral("/.local/share");
    }
    return cleanAbsolute(data + QStringLiteral("/mnemora"));
}

}  // namespace

DriveMap::DriveMap(QString root) : root_(std::move(root)) {}

DriveMap DriveMap::fromEnvironment(const QProcessEnvironment& env) {
    DriveMap drives(defaultRoot(env));
    // The defaults are set before the loop so that a MNEMORA_DRIVE_Z or MNEMORA_DRIVE_C variable
    // replaces them.
    drives.map(u'Z', QStringLiteral("/"));
    drives.map(u'C', drives.root_ + QStringLiteral("/drive_c"));
    const QString prefix = QStringLiteral("MNEMORA_DRIVE_");
    for (const QString& key : env.keys()) {
        // Exactly one character must follow the prefix: MNEMORA_DRIVE_D counts, MNEMORA_DRIVE_DD
        // is skipped.
        if (!key.startsWith(prefix) || key.size() != prefix.size() + 1) continue;
        const QChar letter = key.back();
        // Non-letters are dropped, and a lowercase letter names the same drive as its capital.
        if (index(letter) < 0) continue;
        // An empty value unmaps the letter.
        drives.map(letter, env.value(key));
    }
    const QString sharePrefix = QStringLiteral("MNEMORA_SHARE_");
    for (const QString& key : env.keys()) {
        if (!key.startsWith(sharePrefix)) continue;
        const QString rest = key.mid(sharePrefix.size());
        const qsizetype split = rest.indexOf(u'_');
        // The server ends at the first "_", and both halves must be non-empty:
        // MNEMORA_SHARE_FS_MY_DATA gives server FS and share MY_DATA, while MNEMORA_SHARE_FS_ and
        // MNEMORA_SHARE__X are skipped.
        if (split <= 0 || split == rest.size() - 1) continue;
        drives.mapShare(rest.left(split), rest.mid(split + 1), env.value(key));
    }
    return drives;
}

int DriveMap::index(QChar drive) {
    const char16_t c = drive.toUpper().unicode();
    // Example: 'c' and 'C' both give 2; '1' gives -1.
    return c >= u'A' && c <= u'Z' ? c - u'A' : -1;
}

QString DriveMap::hostRoot(QChar drive) const {
    const int i = index(drive);
    return i < 0 ? QString() : roots_[i];
}

void DriveMap::map(QChar drive, const QString& hostFolder) {
    const int i = index(drive);
    if (i < 0) return;
    const bool database = engine::isDatabaseUri(hostFolder);
    // A URI clears the host folder and a folder clears the URI, so a letter holds at most one; an
    // empty value clears both.
    databases_[i] = database ? hostFolder : QString();
    roots_[i] = hostFolder.isEmpty() || database ? QString() : cleanAbsolute(hostFolder);
}

QString DriveMap::databaseUri(QChar drive) const {
    const int i = index(drive);
    return i < 0 ? QString() : databases_[i];
}

void DriveMap::mapShare(const QString& server, const QString& share, const QString& uri) {
    const QString key = server.toUpper() + u'\\' + share.toUpper();
    // A value that is not a database URI removes the share, so only database shares are recorded.
    if (engine::isDatabaseUri(uri)) {
        shareDatabases_.insert(key, uri);
    } else {
        shareDatabases_.remove(key);
    }
}

QString DriveMap::shareDatabaseUri(const QString& server, const QString& share) const {
    // Both names are upper-cased as in mapShare, so the lookup ignores case.
    return shareDatabases_.value(server.toUpper() + u'\\' + share.toUpper());
}

QList<QChar> DriveMap::letters() const {
    QList<QChar> result;
    for (int i = 0; i < 26; ++i) {
        // Scanning by index yields letters in A-to-Z order.
        if (!roots_[i].isEmpty() || !databases_[i].isEmpty()) result.append(QChar(u'A' + i));
    }
    return result;
}

QStringList DriveMap::databaseUris() const {
    QStringList uris;
    // Drive URIs come first in letter order, then share URIs sorted as text, each kept at its
    // first appearance; the sort makes the order stable despite QHash's unordered values.
    for (const QString& uri : databases_)
        if (!uri.isEmpty() && !uris.contains(uri)) uris.append(uri);
    QStringList shares = shareDatabases_.values();
    shares.sort();
    for (const QString& uri : shares)
        if (!uris.contains(uri)) uris.append(uri);
    return uris;
}

}  // namespace mnemora::host
