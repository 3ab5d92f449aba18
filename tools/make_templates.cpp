// Writes the templates the server copies at run time into an application folder:
// "Empty.mem" (an empty pool) and "KDSSYS.KDS" (the system database with the server's
// workgroup account). Existing files are replaced.
#include "engine/pool_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mnemora_make_templates APPLICATION_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const QString pool = folder.filePath(QStringLiteral("Empty.mem"));
    const QString system = folder.filePath(QStringLiteral("KDSSYS.KDS"));
    for (const QString& path : {pool, system}) {
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    }
    for (const auto& [path, status] : {std::pair{pool, mnemora::engine::createPoolFile(pool)},
                                       std::pair{system, mnemora::engine::createSystemDatabase(
                                                             system, {mnemora::engine::defaultAccount()})}}) {
        if (!status) {
            std::fprintf(stderr, "%s: %s (%s)\n", qPrintable(path), qPrintable(status.description()),
                         qPrintable(status.error().detail));
            return 1;
        }
    }
    return 0;
}
