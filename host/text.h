// Small text routines shared by every layer that the server's own code relies on
// character for character.
#pragma once

#include <QString>

namespace mnemora::host {

// The text without leading and trailing blanks. Only the blank (character 32) counts:
// tabs, line feeds and other white space stay, unlike QString::trimmed().
QString Trim(const QString& text);

}  // namespace mnemora::host
