// DriveMap: which host folder stands behind each drive letter and behind "\\SERVER\SHARE".
// Built from an explicit environment, so tests and the server decide it alike; it never
// touches the disk.
#pragma once

#include <QChar>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <array>

namespace mnemora::host {

// Z: is "/"; C: is $MNEMORA_ROOT/drive_c; UNC paths live under $MNEMORA_ROOT/unc/SERVER/SHARE.
// MNEMORA_ROOT defaults to $XDG_DATA_HOME/mnemora (XDG_DATA_HOME to $HOME/.local/share).
// MNEMORA_DRIVE_<LETTER>=/host/folder adds or moves a drive; an empty value removes it.
// A value that is a PostgreSQL connection URI (postgresql://...) makes a database drive
// (see database_drive.h); so does MNEMORA_SHARE_<SERVER>_<SHARE>=postgresql://... for the
// share \\SERVER\SHARE (the server's name ends at the first "_"; letter case is ignored).
class DriveMap {
public:
    // An empty map (no drives); `root` is MNEMORA_ROOT, whose "unc" folder holds UNC paths.
    explicit DriveMap(QString root = {});
    static DriveMap fromEnvironment(const QProcessEnvironment& env);

    // The host folder of the drive, cleaned and absolute; empty when the drive is not mapped
    // or `drive` is not a letter. The letter's case does not matter.
    QString hostRoot(QChar drive) const;
    bool isMapped(QChar drive) const { return !hostRoot(drive).isEmpty() || !databaseUri(drive).isEmpty(); }
    // REQUIRES: drive is an ASCII letter; `hostFolder` absolute or a database URI. An empty
    // folder unmaps.
    void map(QChar drive, const QString& hostFolder);
    // The mapped letters (host folders and databases) in alphabetical order.
    QList<QChar> letters() const;
    // The database URI behind a database drive or share; empty for any other.
    QString databaseUri(QChar drive) const;
    QString shareDatabaseUri(const QString& server, const QString& share) const;
    void mapShare(const QString& server, const QString& share, const QString& uri);
    // Every database URI a drive or share maps, each once, in a stable order.
    QStringList databaseUris() const;

    QString root() const { return root_; }
    QString uncRoot() const { return root_ + QStringLiteral("/unc"); }

private:
    static int index(QChar drive);

    QString root_;
    std::array<QString, 26> roots_;
    std::array<QString, 26> databases_;
    QHash<QString, QString> shareDatabases_;  // "SERVER\SHARE" in capitals -> URI
};

}  // namespace mnemora::host
