// Files that are no memories pool, made at a host path for the tests that feed them to the
// pool routines and commands: each must be refused with its name and a reason, and leave
// the registry and the sound pools as they were.
#pragma once

#include "engine/pool_format.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace mnemora::testing {

enum class BadFile { ZeroLength, Truncated, Foreign, Text, Fifo, Folder, DevNull };

struct BadFileCase {
    const char* name;
    BadFile kind;
};
inline void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }

inline const BadFileCase kBadFiles[] = {
    {"ZeroLength", BadFile::ZeroLength}, {"Truncated", BadFile::Truncated}, {"ForeignDatabase", BadFile::Foreign},
    {"TextFile", BadFile::Text},         {"Fifo", BadFile::Fifo},           {"Folder", BadFile::Folder},
    {"DevNull", BadFile::DevNull},
};

inline std::string badFileName(const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.name; }

// Makes `hostPath` (which must not exist) a file of kind `kind`.
inline ::testing::AssertionResult makeBadFile(const QString& hostPath, BadFile kind) {
    const auto write = [&](const QByteArray& bytes) {
        QFile file(hostPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return ::testing::AssertionFailure() << "cannot write " << hostPath.toStdString();
        }
        return ::testing::AssertionSuccess();
    };
    switch (kind) {
    case BadFile::ZeroLength:
        return write({});
    case BadFile::Truncated: {
        // A sound pool cut after its first page: the schema is there, the tables' pages are not.
        if (!engine::createPoolFile(hostPath)) return ::testing::AssertionFailure() << "cannot create the pool";
        if (!QFile::resize(hostPath, 4096)) return ::testing::AssertionFailure() << "cannot cut the pool";
        return ::testing::AssertionSuccess();
    }
    case BadFile::Foreign:
        // Another program's SQLite database: sound, but without the pool tables.
        if (!engine::createSystemDatabase(hostPath, {engine::defaultAccount()})) {
            return ::testing::AssertionFailure() << "cannot create the database";
        }
        return ::testing::AssertionSuccess();
    case BadFile::Text:
        return write(QByteArrayLiteral("Shopping: bread, milk, a new hard disk.\n"));
    case BadFile::Fifo:
        if (::mkfifo(QFile::encodeName(hostPath).constData(), 0600) != 0) return ::testing::AssertionFailure() << "mkfifo";
        return ::testing::AssertionSuccess();
    case BadFile::Folder:
        if (!QDir().mkpath(hostPath)) return ::testing::AssertionFailure() << "mkdir";
        return ::testing::AssertionSuccess();
    case BadFile::DevNull:
        if (!QFile::link(QStringLiteral("/dev/null"), hostPath)) return ::testing::AssertionFailure() << "symlink";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "unknown kind";
}

}  // namespace mnemora::testing
