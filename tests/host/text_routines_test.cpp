// The path and text routines the server's code uses character for character.
#include "host/text.h"
#include "host/windows_path.h"

#include <gtest/gtest.h>

namespace mnemora::host {
namespace {

// AddBackslash changes the caller's string in place and returns the same text. Only a trailing
// backslash counts, so C:/DATA/ gains one and an empty text becomes a single backslash.
TEST(AddBackslashTest, AppendsToTheCallersVariableOnlyWhenMissing) {
    const struct {
        const char* before;
        const char* after;
    } rows[] = {
        {"C:\\DATA", "C:\\DATA\\"},
        {"C:\\DATA\\", "C:\\DATA\\"},
        {"", "\\"},
        {"C:/DATA/", "C:/DATA/\\"},  // only a backslash counts
        {"\\\\SERVER\\SHARE", "\\\\SERVER\\SHARE\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.before);
        QString path = QString::fromUtf8(row.before);
        const QString returned = AddBackslash(path);
        EXPECT_EQ(path, QString::fromUtf8(row.after));
        EXPECT_EQ(returned, path);
    }
}

// Only spaces are removed from either end; tabs and newlines stay even at the ends, as the second
// and third rows show.
TEST(TrimTest, RemovesBlanksOnly) {
    const struct {
        const char* text;
        const char* trimmed;
    } rows[] = {
        {"  a b  ", "a b"},
        {"\ta b\t", "\ta b\t"},
        {" \t x\n ", "\t x\n"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Trim(QString::fromUtf8(row.text)), QString::fromUtf8(row.trimmed));
    }
}

}  // namespace
}  // namespace mnemora::host
