// Database drives: a drive or share whose map entry is a PostgreSQL connection URI. Each
// pool "file" under it is a schema of that database; a folder has no existence of its own
// (every folder counts as present), and only pools live there: text files are refused.
//
// Naming rule (one rule for every path, so two desktops that map the same database find the
// same pools, under any drive letter): the names below the drive or share root are joined
// with "\" and upper-cased as the server compares names (QString::toUpper); the schema is
// "p_", then that text in lower case with every character other than a-z and 0-9 written
// "_", cut to 40 characters, then "_" and the first 16 hexadecimal digits of the SHA-256 of
// the upper-cased text's UTF-8. At most 59 characters of [a-z0-9_]: safe for any path text.
#pragma once

#include <QString>
#include <QStringList>

namespace mnemora::host {

QString poolSchemaName(const QStringList& parts);
// What a pool schema remembers of its path, for listings: "\team\Shared.mem".
QString poolLabel(const QStringList& parts);

}  // namespace mnemora::host
