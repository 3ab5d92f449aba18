/*
 * Parses Windows-syntax path text into a WindowsPath without touching the disk, and provides text
 * routines around it: resolving "." and ".." over a part list, writing an absolute path back,
 * adding a trailing backslash, splitting a search pattern and matching wildcards. parseWindowsPath
 * and splitSearchPattern first turn "/" into "\", so "a/b" and "a\b" are read the same way.
 */
#include "host/windows_path.h"

#include "host/errors.h"

namespace mnemora::host {

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool isValidName(const QString& name, bool allowWildcards) {
    for (QChar c : name) {
        if (c.unicode() < 32) return false;
        switch (c.unicode()) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'|':
            return false;
        case u'?':
        case u'*':
            if (!allowWildcards) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

}  // namespace

Result<WindowsPath> parseWindowsPath(const QString& text) {
    QString t = text;
    t.replace(u'/', u'\\');
    if (t.isEmpty()) return errors::badFileName(text);

    WindowsPath path;
    QString rest;
    if (t.startsWith(QStringLiteral("\\\\"))) {
        // SkipEmptyParts drops doubled separators, so "\\srv\\share\a" gives ["srv","share","a"];
        // with fewer than two names, as in "\\srv", the parse fails.
        QStringList names = t.mid(2).split(u'\\', Qt::SkipEmptyParts);
        if (names.size() < 2) return errors::badFileName(text);
        path.kind = WindowsPath::Kind::Unc;
        path.server = names.takeFirst();
        path.share = names.takeFirst();
        for (const QString& name : {path.server, path.share}) {
            if (name == u"." || name == u".." || !isValidName(name, false)) return errors::badFileName(text);
        }
        path.parts = names;
    } else {
        // A drive needs a letter and then a colon: "c:\a" gives drive C, Absolute, rest "\a";
        // "C:a" gives DriveRelative with rest "a"; "C:" alone gives DriveRelative with no parts.
        if (t.size() >= 2 && t.at(1) == u':' && isAsciiLetter(t.at(0))) {
            path.drive = t.at(0).toUpper();
            path.kind = t.size() > 2 && t.at(2) == u'\\' ? WindowsPath::Kind::Absolute
                                                         : WindowsPath::Kind::DriveRelative;
            rest = t.mid(2);
        } else {
            path.kind = t.at(0) == u'\\' ? WindowsPath::Kind::Rooted : WindowsPath::Kind::Relative;
            rest = t;
        }
        path.parts = rest.split(u'\\', Qt::SkipEmptyParts);
    }
    for (const QString& name : path.parts) {
        if (!isValidName(name, false)) return errors::badFileName(text);
    }
    return path;
}

// Works on its own copy of base: ["a","b"] with ["..","c","."] gives ["a","c"], and ".." against
// an empty list is dropped.
QStringList appendParts(QStringList base, const QStringList& relative) {
    for (const QString& name : relative) {
        if (name == u".") continue;
        if (name == u"..") {
            if (!base.isEmpty()) base.removeLast();
            continue;
        }
        base.append(name);
    }
    return base;
}

QString windowsText(const WindowsPath& path) {
    if (path.kind == WindowsPath::Kind::Unc) {
        QString text = QStringLiteral("\\\\") + path.server + u'\\' + path.share;
        for (const QString& name : path.parts) text += u'\\' + name;
        return text;
    }
    return QString(path.drive) + QStringLiteral(":\\") + path.parts.join(u'\\');
}

// Changes the caller's string as well as returning it: "C:\dir" becomes "C:\dir\", and "" becomes
// "\".
QString AddBackslash(QString& path) {
    if (!path.endsWith(u'\\')) path += u'\\';
    return path;
}

SearchPattern splitSearchPattern(const QString& text) {
    QString t = text;
    t.replace(u'/', u'\\');
    const qsizetype slash = t.lastIndexOf(u'\\');
    // The last separator splits the text: "C:\dir\*.txt" gives folder "C:\dir\" and name "*.txt",
    // and "C:\dir\" gives name "*".
    if (slash >= 0) return {t.left(slash + 1), slash + 1 == t.size() ? QStringLiteral("*") : t.mid(slash + 1)};
    if (t.size() >= 2 && t.at(1) == u':' && isAsciiLetter(t.at(0))) {
        return {t.left(2), t.size() == 2 ? QStringLiteral("*") : t.mid(2)};
    }
    return {QString(), t.isEmpty() ? QStringLiteral("*") : t};
}

bool matchesWildcard(const QString& name, const QString& pattern) {
    if (pattern == u"*.*" || pattern == u"*") return true;
    const QString n = name.toCaseFolded();
    const QString p = pattern.toCaseFolded();
    // Greedy match with one backtrack point: the most recent "*".
    qsizetype ni = 0, pi = 0, starP = -1, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p.at(pi) == u'?' || (p.at(pi) != u'*' && p.at(pi) == n.at(ni)))) {
            ++ni;
            ++pi;
        } else if (pi < p.size() && p.at(pi) == u'*') {
            starP = pi++;
            starN = ni;
        } else if (starP >= 0) {
            // On a mismatch, the last star takes one more character and matching resumes just
            // after it: "report.txt" against "*.txt" retries each start until ".txt" lines up at
            // index 6.
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p.at(pi) == u'*') ++pi;
    return pi == p.size();
}

}  // namespace mnemora::host
