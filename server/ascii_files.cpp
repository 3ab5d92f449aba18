/*
 * Reads and writes text files for the two text-file methods. Both refuse database-drive paths,
 * resolve the name through the host and then work through QFile. Reading scans 64 KiB chunks for
 * line ends and hands each finished line to one closure that grows the array. Writing turns each
 * element into text and writes it with CR LF. Failures become result texts, and a later failure
 * replaces an earlier one in the result.
 */
#include "server/ascii_files.h"

#include "base/protocol_texts.h"
#include "engine/errors.h"
#include "host/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>

namespace mnemora::server {

namespace {

// Lines read, or elements written, between calls to yield.
constexpr int kLinesPerYield = 9;
constexpr qint64 kChunkBytes = 64 * 1024;
const QString kCRLF = QStringLiteral("\r\n");

QString decodeLine(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // Stateless decoding judges each line alone; any invalid byte makes the whole line Latin-1,
    // which maps every byte to one character.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Only a regular file is opened: a FIFO or a device could block the server thread or never end.
Result<QString> regularFile(const host::HostContext& host, const QString& fileToUse) {
    if (host.databasePath(fileToUse)) {
        return host::errors::pathFileAccess(fileToUse, QStringLiteral("text files cannot be kept on a database drive"));
    }
    Result<QString> path = host.resolve(fileToUse);
    if (!path) return path.error();
    const QFileInfo info(*path);
    // ASCIIFileRead turns every error from here into its own not-found text, so these distinctions
    // do not reach its result.
    if (!info.exists()) return info.dir().exists() ? host::errors::fileNotFound(fileToUse)
                                                   : host::errors::pathNotFound(fileToUse);
    if (!info.isFile()) return host::errors::pathFileAccess(fileToUse, QStringLiteral("not a regular file"));
    return path;
}

QString writeFailure(const QString& fileToUse, int error) {
    if (error == ENOSPC) return QStringLiteral("Disk full");
    // An unset errno is reported as an I/O error rather than as success.
    return host::errors::fromErrno(error ? error : EIO, fileToUse).description;
}

Result<QString> lineText(const QVariant& element) {
    switch (element.metaType().id()) {
    case QMetaType::UnknownType:  // an element never assigned writes an empty line
        return QString();
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return element.toString();
    case QMetaType::Bool:
        return element.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits with 'g', so 0.1 writes "0.1" and 3.0 writes "3".
        return QString::number(element.toDouble(), 'g', 15);
    default:
        // Any other type, such as a date or a list, fails only this element; the loop writes the
        // rest.
        return classic::error(classic::Fault::TypeMismatch);
    }
}

}  // namespace

QString ASCIIFileRead(const host::HostContext& host, const QString& fileToUse, TextLines& arrayToUse,
                      bool forceUCase, const std::function<void()>& yield, qint64 maxBytes) {
    const QString notFound = QStringLiteral("ERROR: Couldn't find ASCII File: ") + fileToUse;
    Result<QString> path = regularFile(host, fileToUse);
    if (!path) return notFound;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return notFound;

    QString result = QString(texts::kOk);
    int n = 0;
    auto addLine = [&](const QByteArray& bytes) {
        ++n;
        // When growing fails, the line is dropped but reading goes on; result keeps the overflow
        // text unless a later failure replaces it.
        if (!arrayToUse.redimPreserve(n)) {
            result = engine::errors::overflow().description;
            return;
        }
        QString line = decodeLine(bytes);
        arrayToUse.set(n, forceUCase ? line.toUpper() : line);
        if (n % kLinesPerYield == 0 && yield) yield();
    };

    QByteArray pending;
    bool afterCR = false;  // a line feed right after a carriage return ends nothing more
    qint64 total = 0;
    while (true) {
        const QByteArray chunk = file.read(kChunkBytes);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                result = host::errors::pathFileAccess(fileToUse, file.errorString()).description;
            break;
        }
        total += chunk.size();
        // A negative maxBytes means no limit. A file of exactly maxBytes passes. Lines already
        // added stay in the array; only the unfinished line is dropped.
        if (maxBytes >= 0 && total > maxBytes) {
            result = QStringLiteral("Out of memory");
            pending.clear();
            break;
        }
        qsizetype from = 0;
        // Skips the LF of a CR LF pair split across two chunks.
        if (afterCR && chunk.startsWith('\n')) from = 1;
        afterCR = false;
        while (from < chunk.size()) {
            const char* data = chunk.constData();
            const qsizetype end =
                std::find_if(data + from, data + chunk.size(), [](char c) { return c == '\r' || c == '\n'; }) - data;
            pending.append(chunk.constData() + from, end - from);
            // No line end in the rest of the chunk: the bytes wait in pending for the next chunk.
            if (end == chunk.size()) break;
            addLine(pending);
            pending.clear();
            from = end + 1;
            // Example: for the chunk "a\r\nb", end is 1 at the CR and "a" is added; from becomes
            // 2, the LF there moves it to 3, and "b" waits in pending.
            if (chunk.at(end) == '\n') continue;
            // A carriage return's line feed may open the next chunk.
            if (from == chunk.size()) afterCR = true;
            else if (chunk.at(from) == '\n') ++from;
        }
    }
    // A last line without an end. After the size limit pending is empty, so nothing is added.
    if (!pending.isEmpty()) addLine(pending);
    return result;
}

QString ASCIIFileWrite(const host::HostContext& host, const QString& fileToUse, const TextLines& arrayToUse,
                       const QString& stringVar, bool overWrite, const std::function<void()>& yield) {
    const QString cannotOpen = QStringLiteral("ERROR: Couldn't open ASCII File: ") + fileToUse;
    if (host.databasePath(fileToUse)) return cannotOpen + QStringLiteral(" (text files cannot be kept on a database drive)");
    Result<QString> path = host.resolve(fileToUse);
    if (!path) return cannotOpen;
    const QFileInfo info(*path);
    if (!info.dir().exists()) return cannotOpen;  // the platform reports a missing path: no retry
    // An existing folder or device under the name is refused before opening.
    if (info.exists() && !info.isFile()) return cannotOpen;

    QFile file(*path);
    const QIODevice::OpenMode mode = overWrite ? QIODevice::WriteOnly | QIODevice::Truncate
                                               : QIODevice::WriteOnly | QIODevice::Append;
    // Cleared so that the ENOENT test below sees only this open's failure.
    errno = 0;
    if (!file.open(mode)) {
        // Only a vanished file is retried as a new one; a folder that went meanwhile is not.
        if (errno != ENOENT || !info.dir().exists()) return cannotOpen;
        // The file vanished between the checks and the open, so it is created anew.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return cannotOpen;
    }

    QString result = QString(texts::kOk);
    auto writeLine = [&](const QString& text) {
        // Each line is encoded with its CR LF and written whole, so a short write is caught per
        // line.
        const QByteArray bytes = (text + kCRLF).toUtf8();
        errno = 0;
        if (file.write(bytes) != bytes.size()) result = writeFailure(fileToUse, errno);
    };

    // A non-empty stringVar wins, and the array is then not looked at even when dimensioned.
    if (!stringVar.isEmpty()) {
        writeLine(stringVar);
    } else if (!arrayToUse.isDimensioned()) {
        result = engine::errors::subscriptOutOfRange().description;
    } else {
        // Element 0 is never written.
        for (int i = 1; i <= arrayToUse.upperBound(); ++i) {
            Result<QString> text = lineText(*arrayToUse.at(i));
            if (text) writeLine(*text);
            else result = text.error().description;
            if (i % kLinesPerYield == 0 && yield) yield();
        }
    }
    errno = 0;
    // Buffered bytes can fail only when flushed, so flush's errno sets the result too.
    if (!file.flush()) result = writeFailure(fileToUse, errno);
    file.close();
    return result;
}

}  // namespace mnemora::server
