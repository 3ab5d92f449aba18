// The mnemora command-line client: how typed lines become words, how a record is shown, and
// the mnemora executable itself against a private bus, once per command and as a shell.
#include "cli/command_line.h"
#include "cli/gadget_format.h"
#include "tests/automation/bus_test.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace mnemora::testing {
namespace {

TEST(CommandLineTest, BlanksSeparateWordsAndQuotesKeepThemTogether) {
    const std::pair<const char*, QStringList> cases[] = {
        {"recall Widget", {"recall", "Widget"}},
        {"  recall   Widget  ", {"recall", "Widget"}},
        {"recall \"Big Widget\" 'from My Pool'", {"recall", "Big Widget", "from My Pool"}},
        {"read D:\\dir\\a.txt", {"read", "D:\\dir\\a.txt"}},
        {"read 'D:\\my dir\\'", {"read", "D:\\my dir\\"}},
        {"write f \"say \\\"hi\\\"\" 'it''s'", {"write", "f", "say \"hi\"", "its"}},
        {"mnio '' x", {"mnio", "", "x"}},
        {"", {}},
    };
    for (const auto& [line, words] : cases) {
        SCOPED_TRACE(line);
        Result<QStringList> split = cli::splitWords(QString::fromUtf8(line));
        ASSERT_TRUE(split);
        EXPECT_EQ(*split, words);
    }
    EXPECT_FALSE(cli::splitWords(QStringLiteral("recall \"open")));
}

TEST(GadgetFormatTest, TextShowsTheHeaderAndEveryPropertyRowEvenWhenArraysDisagree) {
    Gadget g;
    g.Name = QStringLiteral("Widget");
    g.ObjectID = 12;
    g.TotalProperties = 2;
    g.Propity = QStringList{"", "Color", "Shape"};
    g.ValueAlpha = QStringList{"", "Blue\r\nand green"};
    g.ValueNum = {0, 1.5, 2};
    const QString text = cli::gadgetText(g);
    EXPECT_TRUE(text.contains(QStringLiteral("Name             Widget\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ObjectID         12\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Blue\\r\\nand green"))) << "a value stays on its row";
    const QStringList lines = text.split(u'\n');
    const auto shape = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains(u"Shape"); });
    ASSERT_NE(shape, lines.end());
    EXPECT_TRUE(shape->contains(QStringLiteral("(none)"))) << "the missing value shows as missing";
    EXPECT_EQ(cli::gadgetText(Gadget()), QStringLiteral("(empty record)\n"));
}

TEST(GadgetFormatTest, JsonCarriesEveryFieldBothWays) {
    Gadget g;
    g.Name = QStringLiteral("Widget");
    g.Level = -3;
    g.TotalProperties = 1;
    g.PropertyID = {0, 7};
    g.Propity = QStringList{"", "Color"};
    g.ValueNum = {0, 2.5};
    g.PropType = {0, 99};
    g.MethAction = QStringList{"", "Run"};
    g.Status = QStringLiteral("OK");
    Result<Gadget> back = cli::gadgetFromJson(cli::gadgetJson(g));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, g);

    for (const char* bad : {R"({"ObjectID": "12"})", R"({"Level": 40000})", R"({"Propity": [1]})",
                            R"({"PropertyID": [1.5]})", R"({"RS": "not a path"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(cli::gadgetFromJson(QJsonDocument::fromJson(bad).object()));
    }
}

// The mnemora executable against the stand-in server.
class MnemoraCommandTest : public BusTest {
protected:
    struct Run {
        int code = -1;
        QString out;
        QString err;
        QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    };

    Run mnemora(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.setProcessEnvironment(bus().clientEnvironment());
        process.start(QStringLiteral(MNEMORA_CLI_PATH), arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(-1);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(MnemoraCommandTest, OneCommandPrintsItsResultAsTextOrJson) {
    Run text = mnemora({"recall", "Widget", "from Pool"});
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("Name             Stub RECALL"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("MNP1 is now: recalled:Widget")));
    EXPECT_TRUE(text.err.contains(QStringLiteral("Backtalk: recalled:Widget"))) << text.err.toStdString();

    Run json = mnemora({"--json", "debugqxb", "status"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    EXPECT_EQ(json.json().value("command").toString(), QStringLiteral("DEBUGQXB"));
    EXPECT_TRUE(json.json().value("result").toObject().value("Propity").toArray().contains(QStringLiteral("Class Init")))
        << json.out.toStdString();

    // The stand-in reports the property Color in Status, which reads as a failure.
    Run stored = mnemora({"memorize", "--name", "Widget", "--prop", "Color=Blue", "in Pool"});
    ASSERT_EQ(stored.code, 1) << stored.err.toStdString();
    EXPECT_TRUE(stored.err.contains(QStringLiteral("MEMORIZE failed: Status: Blue"))) << stored.err.toStdString();
    EXPECT_TRUE(stored.out.contains(QRegularExpression(QStringLiteral("\\n  1 +0 +Color +Color +Blue +0 +None +99\\n"))))
        << stored.out.toStdString();
}

TEST_F(MnemoraCommandTest, ASelectResultPrintsItsRows) {
    Run json = mnemora({"--json", "recall", "SELECT Name, Tag FROM Objects ORDER BY Name", "--rows", "2"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonObject rows = json.json().value("rows").toObject();
    EXPECT_EQ(rows.value("fields").toArray(), QJsonArray({"Name", "Tag"}));
    EXPECT_EQ(rows.value("rows").toArray(), QJsonArray({QJsonArray({"Alpha", QJsonValue()}), QJsonArray({"Beta", QJsonValue()})}));
    EXPECT_TRUE(rows.value("more").toBool());
}

TEST_F(MnemoraCommandTest, FailuresAndBadUsageGiveTheirExitCodes) {
    Run overflow = mnemora({"recallbyid", "99999999999"});
    EXPECT_EQ(overflow.code, 1);
    EXPECT_TRUE(overflow.err.contains(QStringLiteral("Overflow"))) << overflow.err.toStdString();

    Run json = mnemora({"--json", "recallbyid", "99999999999"});
    EXPECT_EQ(json.code, 1);
    EXPECT_EQ(json.json().value("error").toObject().value("number").toInt(), 6);

    for (const QStringList& bad : {QStringList{"recall"}, QStringList{"recall", "a", "b", "c"}, QStringList{"nosuch"},
                                   QStringList{"memorize", "--prop", "novalue"}}) {
        SCOPED_TRACE(bad.join(u' ').toStdString());
        EXPECT_EQ(mnemora(bad).code, 2);
    }
}

TEST_F(MnemoraCommandTest, TheShellKeepsOneInstanceForAllItsLines) {
    Run shell = mnemora({}, "debugqxb clear errors\n"
                            "# a comment\n"
                            "debugqxb errors\n"
                            "write 'D:\\shell.txt' one two --overwrite\n"
                            "read 'D:\\shell.txt'\n"
                            "quit\n"
                            "debugqxb status\n");
    ASSERT_EQ(shell.code, 0) << shell.err.toStdString();
    EXPECT_TRUE(shell.out.contains(QStringLiteral("Name             Errors Cleared "))) << shell.out.toStdString();
    EXPECT_TRUE(shell.out.contains(QStringLiteral("OK\n1  one\n2  two\n")));
    EXPECT_FALSE(shell.out.contains(QStringLiteral("Class Init"))) << "nothing runs after quit";
}

// The mnemora executable against the real server.
class MnemoraOnServerTest : public MnemoraCommandTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }
};

// The exit code says whether the server's answer is a failure, one command at a time and for
// a script fed by a pipe (its worst line).
TEST_F(MnemoraOnServerTest, TheExitCodeTellsAFailedAnswerFromADoneOne) {
    const struct {
        QStringList arguments;
        QByteArray script;
        int code;
        const char* err;  // what stderr holds ("" for anything)
    } cases[] = {
        {{"memorize", "--name", "Widget", "--prop", "Color=Blue", "IN D:\\One.mem"}, {}, 0, ""},
        {{"recall", "Widget"}, {}, 0, ""},
        {{"recall", "Widget", "from One.mem"}, {}, 0, ""},
        {{"debugqxb", "errors"}, {}, 0, ""},
        {{"recall", "Nothing"}, {}, 1, "RECALL failed: NOT FOUND"},
        {{"recallbyid", "999999"}, {}, 1, "RECALLBYID failed: ERROR: Object read failed"},
        {{"recallbyid", "abc"}, {}, 1, "\"abc\" is not a number; the server reads it as identifier 0"},
        {{"recall", "SELECT Nope FROM Nowhere"}, {}, 1, "RECALL failed: Select Failed"},
        {{"memorize", "--name", "Lost", "IN NoSuchPool"}, {}, 1, "MEMORIZE failed: Could not Create"},
        {{"forget", "Nothing"}, {}, 1, "FORGET failed: Error Forgetting"},
        {{"read", "D:\\missing.txt"}, {}, 1, "ASCIIFileRead failed: ERROR: Couldn't find ASCII File"},
        {{"--no-wakeup", "recall", "Widget"}, {}, 1, "never woken"},
        {{"--json", "recall", "Nothing"}, {}, 1, ""},
        {{}, "recall Widget\nrecall Nothing\nrecall Widget\n", 1, "RECALL failed: NOT FOUND"},
        {{}, "recall Widget\nrecall 'open\nrecall Nothing\n", 2, ""},
        {{}, "recall Widget\nwakeup\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.arguments.join(u' ') + QString::fromUtf8(c.script)).toStdString());
        const Run run = mnemora(c.arguments, c.script);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString() << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << run.err.toStdString();
    }
    const Run json = mnemora({"--json", "recall", "Nothing"});
    EXPECT_EQ(json.json().value("failure").toString(), QStringLiteral("NOT FOUND")) << json.out.toStdString();
}

TEST_F(MnemoraOnServerTest, ConvertLegacyDrawsItsProgressFromTheServersSignal) {
    Run run = mnemora({"convert-legacy", "ALL"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1Char('\r'))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("] "))) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Conversion Status"))) << run.out.toStdString();

    Run json = mnemora({"--json", "convert-legacy", "ALL"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    bool progress = false;
    for (const QJsonValue& event : json.json().value("events").toArray()) {
        progress |= event.toObject().value("event").toString() == QLatin1String("Progress");
    }
    EXPECT_TRUE(progress) << json.out.toStdString();
}

}  // namespace
}  // namespace mnemora::testing
