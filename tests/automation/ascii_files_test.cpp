// ASCIIFileRead and ASCIIFileWrite over the bus, as a table: each case prepares files on
// drive D:, makes one call with a Windows path, and checks the result text, the array that
// comes back and the bytes on disk.
#include "tests/automation/bus_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace mnemora::testing {
namespace {

// Selects which call a row makes: Read passes the flag as ForceUCase and ignores stringVar, while
// Write passes stringVar and the flag as OverWrite.
enum class Op { Read, Write };

// One row of the table, filled by aggregate initialisation, so every row in cases() lists the
// fields in this order. An unset arrayAfter or fileAfter skips that check.
struct FileCase {
    const char* name;
    // Paths are relative to drive D's folder and use forward slashes; make() creates the parent
    // folders, so "sub/x.txt" also leaves a folder sub for the row that reads D:\sub.
    std::vector<std::pair<QString, QByteArray>> files;  // created on D: first
    Op op;
    QString file;  // as the client names it
    // Sent by reference. For reads its starting contents matter: an empty file leaves it as it
    // was, and element 0 survives a read.
    QVariantList array;
    bool flag = false;  // ForceUCase for a read, OverWrite for a write
    QString stringVar;
    // The exact text the call returns, "OK" or a message. The file-error messages end with the
    // path exactly as the client wrote it, not as resolved on disk.
    QString result;
    std::optional<QStringList> arrayAfter;                   // reads: the array that came back
    std::optional<std::pair<QString, QByteArray>> fileAfter;  // writes: a file's bytes afterwards
};

// Compares arrays by their text, so a number 42 and the string "42" count as equal.
QStringList texts(const QVariantList& values) {
    QStringList list;
    for (const QVariant& v : values) list << v.toString();
    return list;
}

// Reads that fail to resolve a path use the find message; writes that cannot open one use the open
// message. Each is followed by the path as passed, e.g. kCannotFind + "D:\\missing.txt".
const QString kCannotFind = QStringLiteral("ERROR: Couldn't find ASCII File: ");
const QString kCannotOpen = QStringLiteral("ERROR: Couldn't open ASCII File: ");

// Rows run in order in one session on one drive D, and nothing is removed between them, so each
// row uses file names of its own. Read rows show the array layout: element 0 is never a line, so
// three lines give bounds 0..3. Trace for the line-end row: "cr\rcrlf\r\nlf\nmixed\r\r\nlast" ends
// "mixed" at its CR, an empty line at the following CR LF, and keeps the unterminated "last",
// giving six lines after element 0. Write rows emit elements 1..n, each followed by CR LF.
std::vector<FileCase> cases() {
    // Every row, failing ones included, must come back as a successful Result. "Subscript out of
    // range" and "Type mismatch" therefore arrive as the result text, not as bus errors. In the
    // mismatch row the nested list is skipped while 42, True, 2.5 and "end" are still written.
    const QString ok = QStringLiteral("OK");
    return {
        {"three lines into a fresh array give bounds 0..3", {{"three.txt", "one\r\ntwo\r\nthree\r\n"}}, Op::Read,
         "D:\\three.txt", {}, false, {}, ok, QStringList{"", "one", "two", "three"}, {}},
        {"an empty file leaves the array as it was", {{"empty.txt", ""}}, Op::Read, "D:\\empty.txt",
         {"keep", "me"}, false, {}, ok, QStringList{"keep", "me"}, {}},
        {"a missing file", {}, Op::Read, "D:\\missing.txt", {"a"}, false, {}, kCannotFind + "D:\\missing.txt",
         QStringList{"a"}, {}},
        {"a folder is not a file", {{"sub/x.txt", "x"}}, Op::Read, "D:\\sub", {}, false, {}, kCannotFind + "D:\\sub",
         QStringList{}, {}},
        {"an unmapped drive", {}, Op::Read, "Q:\\x.txt", {}, false, {}, kCannotFind + "Q:\\x.txt", QStringList{}, {}},
        {"ForceUCase upper-cases each line", {{"lower.txt", "abc\r\nGr\xC3\xBC\xC3\x9F\r\n"}}, Op::Read,
         "D:\\lower.txt", {}, true, {}, ok, QStringList{"", "ABC", "GRÜSS"}, {}},
        {"CR LF, CR and LF each end a line", {{"ends.txt", "cr\rcrlf\r\nlf\nmixed\r\r\nlast"}}, Op::Read,
         "D:\\ends.txt", {}, false, {}, ok, QStringList{"", "cr", "crlf", "lf", "mixed", "", "last"}, {}},
        {"a longer array shrinks to the lines read, keeping element 0", {{"two.txt", "a\r\nb\r\n"}}, Op::Read,
         "D:\\two.txt", {"zero", "x", "y", "z", "w"}, false, {}, ok, QStringList{"zero", "a", "b"}, {}},
        {"names resolve without regard to letter case", {{"Mixed.TXT", "found\r\n"}}, Op::Read, "d:\\MIXED.txt", {},
         false, {}, ok, QStringList{"", "found"}, {}},
        {"UTF-8 lines, and Latin-1 ones that are not UTF-8", {{"text.txt", "Gr\xC3\xBC\xC3\x9F\r\n\xE9t\xE9\r\n"}},
         Op::Read, "D:\\text.txt", {}, false, {}, ok, QStringList{"", "Grüß", "été"}, {}},

        {"OverWrite replaces the file with elements 1..n", {{"copy.txt", "old\r\n"}}, Op::Write, "D:\\copy.txt",
         {"zero", "one", "two"}, true, {}, ok, {}, std::pair<QString, QByteArray>{"copy.txt", "one\r\ntwo\r\n"}},
        {"without OverWrite the lines are appended", {{"log.txt", "first\r\n"}}, Op::Write, "D:\\log.txt",
         {"", "second"}, false, {}, ok, {}, std::pair<QString, QByteArray>{"log.txt", "first\r\nsecond\r\n"}},
        {"a missing file in an existing folder is created", {}, Op::Write, "D:\\new.txt", {"", "x"}, false, {}, ok,
         {}, std::pair<QString, QByteArray>{"new.txt", "x\r\n"}},
        {"a non-empty StringVar is the one line written", {}, Op::Write, "D:\\one.txt", {"", "ignored", "also"}, false,
         "only", ok, {}, std::pair<QString, QByteArray>{"one.txt", "only\r\n"}},
        {"a missing folder cannot be opened", {}, Op::Write, "D:\\nowhere\\f.txt", {"", "x"}, false, {},
         kCannotOpen + "D:\\nowhere\\f.txt", {}, {}},
        {"a folder cannot be opened", {{"dir/x.txt", "x"}}, Op::Write, "D:\\dir", {"", "x"}, false, {},
         kCannotOpen + "D:\\dir", {}, {}},
        {"an array never dimensioned fails, leaving the file empty", {}, Op::Write, "D:\\none.txt", {}, false, {},
         "Subscript out of range", {}, std::pair<QString, QByteArray>{"none.txt", ""}},
        {"numbers and Booleans are written as text; other values fail but the rest is written", {}, Op::Write,
         "D:\\numbers.txt", {"", 42, true, 2.5, QVariant::fromValue(QVariantList{1}), "end"}, false, {},
         "Type mismatch", {}, std::pair<QString, QByteArray>{"numbers.txt", "42\r\nTrue\r\n2.5\r\nend\r\n"}},
        {"UTF-8 out", {}, Op::Write, "D:\\utf8.txt", {"", "Grüß"}, true, {}, ok, {},
         std::pair<QString, QByteArray>{"utf8.txt", "Gr\xC3\xBC\xC3\x9F\r\n"}},
    };
}

// Helpers that touch drive D's folder directly, not through the server, to set up files and
// inspect them afterwards.
class AsciiFilesTest : public BusTest {
protected:
    // Creates missing parent folders, then truncates any existing file. An ASSERT inside this void
    // helper returns only from the helper: the failure is recorded, but the calling test goes on.
    void make(const QString& relative, const QByteArray& bytes) {
        const QString path = bus().driveD() + u'/' + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Yields "<missing>" when the file cannot be opened, so an absent file never equals expected
    // bytes, not even an empty file. That is how the never-dimensioned row tells an empty file
    // from none.
    QByteArray bytes(const QString& relative) {
        QFile file(bus().driveD() + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

// One instance serves every row. The ASSERT on the Result stops the whole loop at the first bus
// failure, while EXPECT mismatches let later rows still run.
TEST_F(AsciiFilesTest, Cases) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    for (const FileCase& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const auto& [relative, content] : c.files) make(relative, content);
        // A copy, because the call rewrites the array it is given and the table rows are const.
        QVariantList array = c.array;
        Result<QString> result = c.op == Op::Read ? instance.ASCIIFileRead(c.file, array, c.flag)
                                                  : instance.ASCIIFileWrite(c.file, array, c.stringVar, c.flag);
        ASSERT_TRUE(result) << why(result);
        EXPECT_EQ(*result, c.result);
        if (c.arrayAfter) {
            EXPECT_EQ(texts(array), *c.arrayAfter);
        }
        if (c.fileAfter) {
            EXPECT_EQ(bytes(c.fileAfter->first), c.fileAfter->second);
        }
    }
    // Checked once after all rows: the failed write to D:\nowhere\f.txt must not have created the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(bus().driveD() + QStringLiteral("/nowhere"))) << "nothing was created";
}

TEST_F(AsciiFilesTest, AnArrayReadAndWrittenBackReproducesTheLines) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    QByteArray many;
    for (int i = 1; i <= 40; ++i) many += "line " + QByteArray::number(i) + "\r\n";
    make(QStringLiteral("source.txt"), "x\rmixed\nline\r\n" + many);
    QVariantList lines;
    // valueOr(QString()) turns a bus failure into an empty text, so the ASSERT reports a mismatch
    // instead of reading a failed Result.
    ASSERT_EQ(instance.ASCIIFileRead(QStringLiteral("D:\\source.txt"), lines).valueOr(QString()), QStringLiteral("OK"));
    ASSERT_EQ(instance.ASCIIFileWrite(QStringLiteral("D:\\copy.txt"), lines, QString(), true).valueOr(QString()),
              QStringLiteral("OK"));
    QVariantList again;
    ASSERT_EQ(instance.ASCIIFileRead(QStringLiteral("D:\\copy.txt"), again).valueOr(QString()), QStringLiteral("OK"));
    // Both arrays start fresh, so element 0 is empty in each. The write with OverWrite emits
    // elements 1..43, and reading them back must reproduce every text.
    EXPECT_EQ(texts(again), texts(lines));
    // 44 = element 0, plus the three lines of the mixed-ending prefix ("x", "mixed", "line"), plus
    // the 40 numbered lines.
    EXPECT_EQ(lines.size(), 44);
}

}  // namespace
}  // namespace mnemora::testing
