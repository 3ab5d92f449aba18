// A temporary drive root for host/ tests: MNEMORA_ROOT, drive D: and a home folder inside a
// QTemporaryDir, and an explicit environment, so no test reads or writes the user's files.
#pragma once

#include "host/host_context.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace mnemora::host::testing {

class HostFixture : public ::testing::Test {
public:
    using Vars = std::vector<std::pair<const char*, QString>>;

protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

    // The temporary folder; "$T" in a test's text stands for it.
    QString t() const { return tmp_.path(); }
    // `text` with "$T" replaced by the temporary folder (host form) and "$W" by its Windows
    // form under Z: ("\tmp\xyz").
    QString expand(QString text) const {
        QString windows = t();
        windows.replace(u'/', u'\\');
        return text.replace(QStringLiteral("$T"), t()).replace(QStringLiteral("$W"), windows);
    }

    // MNEMORA_ROOT = $T/root, D: = $T/d, HOME = $T/home; `extra` adds or overrides variables.
    QProcessEnvironment env(const Vars& extra = {}) const {
        QProcessEnvironment e;
        e.insert(QStringLiteral("MNEMORA_ROOT"), t() + QStringLiteral("/root"));
        e.insert(QStringLiteral("MNEMORA_DRIVE_D"), t() + QStringLiteral("/d"));
        e.insert(QStringLiteral("HOME"), t() + QStringLiteral("/home"));
        for (const auto& [name, value] : extra) e.insert(QString::fromLatin1(name), expand(value));
        return e;
    }

    // Creates a file (and its folders) under the temporary folder; `relative` is a host path.
    void makeFile(const QString& relative, const QByteArray& content = "data") const {
        const QString path = t() + u'/' + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void makeDir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(t() + u'/' + relative)); }
    QByteArray contents(const QString& relative) const {
        QFile file(t() + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(t() + u'/' + relative); }

    // Every entry below the temporary folder, to show that a failed call created nothing.
    QStringList snapshot() const {
        QStringList all;
        QDirIterator it(t(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all.append(it.next());
        all.sort();
        return all;
    }

    static bool runningAsRoot();
    // False when the temporary folder's file system keeps no user extended attributes.
    bool extendedAttributesWork() const;

private:
    QTemporaryDir tmp_;
};

}  // namespace mnemora::host::testing
