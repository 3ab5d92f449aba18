// Paths in the server's (Windows) syntax, taken apart without touching the disk: drive
// letters, "\\SERVER\SHARE", rooted and relative forms, "." and "..". Forward slashes are
// accepted as separators and written back as backslashes. Also the path text routines
// the server's code uses as they stand (`AddBackslash`) and its file-name wildcards.
#pragma once

#include "base/status.h"

#include <QString>
#include <QStringList>

namespace mnemora::host {

struct WindowsPath {
    enum class Kind {
        Absolute,       // C:\a\b
        DriveRelative,  // C:a\b   (against C:'s current folder)
        Rooted,         // \a\b    (the current drive's root)
        Relative,       // a\b     (the current drive's current folder)
        Unc,            // \\SERVER\SHARE\a\b
    };
    Kind kind = Kind::Relative;
    QChar drive;            // upper case; Absolute and DriveRelative only
    QString server, share;  // Unc only
    QStringList parts;      // folder and file names; no empty parts

    bool isAbsolute() const { return kind == Kind::Absolute || kind == Kind::Unc; }
};

// Fails with "Bad file name or number" for an empty text, a UNC path without server and
// share, or a name holding a character Windows refuses (< > : " | ? * or a control
// character). Wildcards are refused here; `splitSearchPattern` admits them in the last name.
Result<WindowsPath> parseWindowsPath(const QString& text);

// `base` (its parts, already normalised) followed by `relative`, with "." dropped and ".."
// removing one part; ".." at the root stays at the root, as on Windows.
QStringList appendParts(QStringList base, const QStringList& relative);

// "C:\a\b", "C:\" or "\\SERVER\SHARE\a"; REQUIRES: path.isAbsolute().
QString windowsText(const WindowsPath& path);

// When the last character of `path` is not "\", appends "\" to the caller's variable;
// returns the (possibly changed) path. An empty path becomes "\".
QString AddBackslash(QString& path);
// The same for a value: `path` with a trailing "\".
inline QString withBackslash(QString path) { return AddBackslash(path); }

// A directory search pattern split into its folder text (kept with its trailing "\" or
// drive colon, so "\" stays rooted and "C:" drive-relative; empty for the current folder)
// and its name pattern ("*" when the text ends in a separator).
struct SearchPattern {
    QString folder;
    QString name;
};
SearchPattern splitSearchPattern(const QString& text);

// True iff `name` matches `pattern` without regard to letter case: "*" stands for any run
// of characters, "?" for exactly one, and "*.*" for every name (dotted or not).
bool matchesWildcard(const QString& name, const QString& pattern);

}  // namespace mnemora::host
