/*
 * Derives a pool's schema name and its listing label from the names below its drive or share root.
 */
#include "host/database_drive.h"

#include <QCryptographicHash>

namespace mnemora::host {

QString poolSchemaName(const QStringList& parts) {
    const QString text = parts.join(u'\\').toUpper();
    QString readable;
    for (const QChar c : text.toLower()) {
        if (readable.size() == 40) break;
        const char16_t u = c.unicode();
        readable += (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ? c : QChar(u'_');
    }
    // Example: parts {"team", "Shared.mem"} give readable "team_shared_mem" and a hash of
    // "TEAM\SHARED.MEM".
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("p_") + readable + u'_' + QString::fromLatin1(hash);
}

QString poolLabel(const QStringList& parts) { return u'\\' + parts.join(u'\\'); }

}  // namespace mnemora::host
