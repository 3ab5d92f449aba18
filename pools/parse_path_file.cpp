/*
 * Reads one record's "PathFile" property, cuts it with plain string searches into drive, folder,
 * file, bare name and extension, and writes the five parts back into that same record.
 */
#include "pools/parse_path_file.h"

#include "store/property_ops.h"

namespace mnemora::pools {

void ParsePathFile(store::Session& session, store::Gadget& target) {
    store::RoutineContext& context = session.context;
    const QString value = store::GetMemoryProperty(target, QStringLiteral("PathFile"), context);

    const qsizetype lastBackslash = value.lastIndexOf(QLatin1Char('\\'));
    const QString fileOnly = lastBackslash < 0 ? value : value.mid(lastBackslash + 1);
    // Whatever precedes the file name ends in the backslash that was found.
    const QString pathOnly = value.left(value.size() - fileOnly.size());
    // A network path such as "\\server\share\a.txt" has no colon as its second character, so its
    // drive is "None Provided".
    const QString driveOnly = (value.size() >= 2 && value.at(1) == QLatin1Char(':')) ? value.left(2)
                                                                                     : QStringLiteral("None Provided");
    // For "C:\DATA\notes.v1.txt" the file part is "notes.v1.txt"; its first dot gives the name
    // "notes" and the extension ".v1.txt", dot kept, and with no dot the extension is empty.
    const qsizetype firstDot = fileOnly.indexOf(QLatin1Char('.'));
    const QString nameOnly = firstDot < 0 ? fileOnly : fileOnly.left(firstDot);
    const QString extensionOnly = firstDot < 0 ? QString() : fileOnly.mid(firstDot);

    (void)store::SetMemoryProperty(target, QStringLiteral("Drive Only"), driveOnly, context);
    (void)store::SetMemoryProperty(target, QStringLiteral("Path Only"), pathOnly, context);
    (void)store::SetMemoryProperty(target, QStringLiteral("File Only"), fileOnly, context);
    (void)store::SetMemoryProperty(target, QStringLiteral("File Name Without Extension"), nameOnly, context);
    (void)store::SetMemoryProperty(target, QStringLiteral("Extension Only"), extensionOnly, context);
}

}  // namespace mnemora::pools
