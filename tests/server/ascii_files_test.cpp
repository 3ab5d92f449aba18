// ASCIIFileRead's line ends, read from files on the disk: CR LF, CR and LF each end a line,
// in any mix, with or without an end after the last line; and ASCIIFileWrite's CR LF lines
// read back as they were written.
#include "server/ascii_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mnemora::server {
namespace {

class AsciiFileLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        QProcessEnvironment env;
        env.insert(QStringLiteral("MNEMORA_ROOT"), root_.path());
        env.insert(QStringLiteral("HOME"), root_.path());
        host_ = std::make_unique<host::HostContext>(env);
    }

    // The file as the server names it: drive Z: is the host's root.
    QString make(const QByteArray& bytes) {
        const QString path = root_.filePath(QStringLiteral("f%1.txt").arg(++files_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return windowsName(path);
    }
    static QString windowsName(QString path) { return QStringLiteral("Z:") + path.replace(u'/', u'\\'); }

    // The lines 1..n that ASCIIFileRead gives for `bytes`, or its result when not "OK".
    QStringList read(const QByteArray& bytes) {
        TextLines lines;
        const QString result = ASCIIFileRead(*host_, make(bytes), lines, false, {});
        if (result != u"OK") return {QStringLiteral("result: ") + result};
        QStringList texts;
        for (int i = 1; i <= lines.upperBound(); ++i) texts << lines.at(i)->toString();
        return texts;
    }

    QTemporaryDir root_;
    std::unique_ptr<host::HostContext> host_;
    int files_ = 0;
};

TEST_F(AsciiFileLinesTest, EveryLineEndEndsALine) {
    const std::pair<QByteArray, QStringList> files[] = {
        {"one\ntwo\n", {"one", "two"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\rtwo\r", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},  // no end after the last line
        {"one\r\ntwo", {"one", "two"}},
        {"one\rtwo", {"one", "two"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},  // mixed
        {"a\n\nb\n", {"a", "", "b"}},  // empty lines, LF
        {"a\r\n\r\nb\r\n\r\n", {"a", "", "b", ""}},  // empty lines, CR LF
        {"a\r\rb", {"a", "", "b"}},  // empty line, CR
        {"a\n\rb", {"a", "", "b"}},  // LF then CR: two ends
        {"\n", {""}},
        {"\r\n", {""}},
        {"", {}},
        {"just text", {"just text"}},
    };
    for (const auto& [bytes, lines] : files) {
        SCOPED_TRACE(bytes.toPercentEncoding().toStdString());
        EXPECT_EQ(read(bytes), lines);
    }
}

TEST_F(AsciiFileLinesTest, ACrLfSplitAcrossReadsIsOneEnd) {
    // The reader takes the file in 64 KiB pieces: the CR ends one piece and the LF opens the next.
    const QByteArray first(64 * 1024 - 1, 'x');
    const QStringList lines = read(first + "\r\nnext\n");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).size(), first.size());
    EXPECT_EQ(lines.at(1), QStringLiteral("next"));
}

TEST_F(AsciiFileLinesTest, WrittenLinesEndInCrLfAndReadBack) {
    const QString name = windowsName(root_.filePath(QStringLiteral("written.txt")));
    const TextLines lines = TextLines::fromValues({QVariant(), QStringLiteral("one"), QString(), QStringLiteral("three")});
    ASSERT_EQ(ASCIIFileWrite(*host_, name, lines, {}, true, {}), QStringLiteral("OK"));
    QFile file(root_.filePath(QStringLiteral("written.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("one\r\n\r\nthree\r\n"));
    TextLines back;
    ASSERT_EQ(ASCIIFileRead(*host_, name, back, false, {}), QStringLiteral("OK"));
    ASSERT_EQ(back.upperBound(), 3);
    EXPECT_EQ(back.at(2)->toString(), QString());
    EXPECT_EQ(back.at(3)->toString(), QStringLiteral("three"));
}

}  // namespace
}  // namespace mnemora::server
