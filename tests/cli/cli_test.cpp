// The mnemora command-line client: how typed lines become words, how a record is shown, and
// the mnemora executable itself against a private bus, once per command and as a shell.
#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/gadget_format.h"
#include "tests/automation/bus_test.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

#include <csignal>

namespace mnemora::testing {
namespace {

// splitWords works like a small shell: blanks separate, single quotes keep text literally, double
// quotes honour backslash escapes, and backslashes outside quotes stay as typed, so Windows paths
// need no doubling.
TEST(CommandLineTest, BlanksSeparateWordsAndQuotesKeepThemTogether) {
    // Adjacent quoted pieces join into one word, so 'it''s' is "it" followed by "s", giving its; a
    // pair of quotes with nothing between gives an empty word, while an empty line gives no words.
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
    // A quote left open is refused rather than closed at the line's end.
    EXPECT_FALSE(cli::splitWords(QStringLiteral("recall \"open")));
}

TEST(GadgetFormatTest, TextShowsTheHeaderAndEveryPropertyRowEvenWhenArraysDisagree) {
    Gadget g;
    g.Name = QStringLiteral("Widget");
    g.ObjectID = 12;
    g.TotalProperties = 2;
    // Propity has three entries and ValueAlpha two, slot 0 empty in each; with TotalProperties 2
    // the second property, Shape, has a name but no text value.
    g.Propity = QStringList{"", "Color", "Shape"};
    g.ValueAlpha = QStringList{"", "Blue\r\nand green"};
    g.ValueNum = {0, 1.5, 2};
    const QString text = cli::gadgetText(g);
    EXPECT_TRUE(text.contains(QStringLiteral("Name             Widget\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ObjectID         12\n")));
    // The carriage return and line feed print as escapes, so one property keeps to one row of the
    // table.
    EXPECT_TRUE(text.contains(QStringLiteral("Blue\\r\\nand green"))) << "a value stays on its row";
    const QStringList lines = text.split(u'\n');
    const auto shape = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains(u"Shape"); });
    ASSERT_NE(shape, lines.end());
    EXPECT_TRUE(shape->contains(QStringLiteral("(none)"))) << "the missing value shows as missing";
    // A default record prints as a single marker line rather than an empty table.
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
    // gadgetJson then gadgetFromJson must give back a record equal field by field, including the
    // empty slot 0 of each array.
    Result<Gadget> back = cli::gadgetFromJson(cli::gadgetJson(g));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, g);

    // Each object has one field of the wrong kind or out of its range; the parse must fail rather
    // than coerce or drop it.
    for (const char* bad : {R"({"ObjectID": "12"})", R"({"Level": 40000})", R"({"Propity": [1]})",
                            R"({"PropertyID": [1.5]})", R"({"RS": "not a path"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(cli::gadgetFromJson(QJsonDocument::fromJson(bad).object()));
    }
}

// What bash completes for the words typed so far (the last one is the word being completed).
QStringList complete(const QStringList& typed) {
    // Each typed word goes into the bash array in single quotes, so blanks inside a word do not
    // split it.
    QStringList words;
    for (const QString& w : typed) words << u'\'' + w + u'\'';
    QProcess bash;
    // Loads the completion script, sets COMP_WORDS and COMP_CWORD (the index of the last word) as
    // bash would, calls _mnemora and prints COMPREPLY one entry per line.
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _mnemora; "
                                                     "printf '%s\\n' \"${COMPREPLY[@]}\"")
                                          .arg(QStringLiteral(MNEMORA_COMPLETION_PATH), words.join(u' '))
                                          .arg(typed.size() - 1)});
    bash.waitForFinished(-1);
    // Empty parts are dropped, so no candidates yields an empty list rather than one empty string.
    return QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The completion knows every command and every option that the client itself knows.
TEST(CompletionTest, CompletesCommandsOptionsAndTheWordsOfMnio) {
    // Driven by the client's own lists, so a command or option the client gains without the
    // completion script learning it fails here.
    for (const QString& command : cli::Cli::commandNames()) {
        SCOPED_TRACE(command.toStdString());
        EXPECT_TRUE(complete({"mnemora", command.left(3)}).contains(command));
        EXPECT_TRUE(complete({"mnemora", "--json", command}).contains(command)) << "after a global option";
        // Options are offered once the word being completed starts with two dashes after a command
        // and one argument.
        const QStringList options = complete({"mnemora", command, "x", "--"});
        for (const QString& option : cli::Cli::commandOptions(command))
            EXPECT_TRUE(options.contains(option)) << option.toStdString();
    }
    EXPECT_EQ(complete({"mnemora", "--ver"}), QStringList{"--version"});
    EXPECT_TRUE(complete({"mnemora", "mnio", ""}).contains(QStringLiteral("RECALLBYID")));
    EXPECT_EQ(complete({"mnemora", "debugqxb", "sta"}), QStringList{"STATUS"});
    EXPECT_EQ(complete({"mnemora", "--pool", "P", "forg"}), QStringList({"forget", "forgetbyid"}));
    EXPECT_EQ(complete({"mnemora", "ex"}), QStringList({"export"}));
    // After --pool nothing is offered, since a pool name is not a file bash could list.
    EXPECT_EQ(complete({"mnemora", "import", "--pool", ""}), QStringList()) << "a pool is not a local file";
    // Chopping the last five characters leaves a prefix of the script's own path, so file
    // completion for import must offer the full path back.
    EXPECT_TRUE(complete({"mnemora", "import", QStringLiteral(MNEMORA_COMPLETION_PATH).chopped(5)})
                    .contains(QStringLiteral(MNEMORA_COMPLETION_PATH)))
        << "import completes the file to read";
    // An unknown command, an unknown option or a word with no candidates yields nothing rather
    // than a fallback list.
    for (const QStringList& unknown : {QStringList{"mnemora", "zzz"}, QStringList{"mnemora", "nosuch", ""},
                                       QStringList{"mnemora", "nosuch", "--"}, QStringList{"mnemora", "recall", "x", "--bogus"}}) {
        SCOPED_TRACE(unknown.join(u' ').toStdString());
        EXPECT_EQ(complete(unknown), QStringList());
    }
}

// The mnemora executable against the stand-in server.
class MnemoraCommandTest : public BusTest {
protected:
    struct Run {
        int code = -1;
        QString out;
        QString err;
        // Parses all of stdout as one JSON object; output that is not JSON gives an empty object,
        // so value() lookups then come back undefined.
        QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    };

    Run mnemora(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.setProcessEnvironment(bus().clientEnvironment());
        process.start(QStringLiteral(MNEMORA_CLI_PATH), arguments);
        process.write(input);
        // Closing stdin gives the shell mode its end of input; without it a run with no quit line
        // would wait on stdin.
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
    EXPECT_EQ(text.err, QString()) << "events stay quiet unless asked for";
    for (const char* events : {"--events", "-v"}) {
        Run shown = mnemora({events, "recall", "Widget", "from Pool"});
        EXPECT_TRUE(shown.err.contains(QStringLiteral("Backtalk: recalled:Widget"))) << shown.err.toStdString();
    }

    // JSON Lines: one compact object on one line, the properties as objects beside the raw arrays.
    Run json = mnemora({"--json", "debugqxb", "status"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    // Exactly one line feed, at the end: the object is written compact on a single line.
    EXPECT_EQ(json.out.count(u'\n'), 1) << json.out.toStdString();
    EXPECT_TRUE(json.out.endsWith(u'\n'));
    EXPECT_EQ(json.json().value("command").toString(), QStringLiteral("DEBUGQXB"));
    const QJsonObject result = json.json().value("result").toObject();
    EXPECT_TRUE(result.value("Propity").toArray().contains(QStringLiteral("Class Init"))) << json.out.toStdString();
    bool named = false;
    // Besides the raw Propity array, the result carries a properties array of name and value
    // objects, and Class Init must appear there by name.
    for (const QJsonValue& p : result.value("properties").toArray()) named |= p.toObject().value("name") == QStringLiteral("Class Init");
    EXPECT_TRUE(named) << json.out.toStdString();

    // The stand-in reports the property Color in Status, which reads as a failure.
    Run stored = mnemora({"memorize", "--name", "Widget", "--prop", "Color=Blue", "in Pool"});
    ASSERT_EQ(stored.code, 1) << stored.err.toStdString();
    EXPECT_TRUE(stored.err.contains(QStringLiteral("MEMORIZE failed: Status: Blue"))) << stored.err.toStdString();
    // The record is still printed on stdout, with its property row for Color, despite the failure.
    EXPECT_TRUE(stored.out.contains(QRegularExpression(QStringLiteral("\\n  1 +0 +Color +Color +Blue +0 +None +99\\n"))))
        << stored.out.toStdString();
}

TEST_F(MnemoraCommandTest, ASelectResultPrintsItsRowsAsObjectsKeyedByColumn) {
    const QString select = QStringLiteral("SELECT Name, Tag FROM Objects ORDER BY Name");
    Run cut = mnemora({"--json", "recall", select, "--rows", "2"});
    ASSERT_EQ(cut.code, 0) << cut.err.toStdString();
    EXPECT_EQ(cut.json().value("columns").toArray(), QJsonArray({"Name", "Tag"}));
    EXPECT_EQ(cut.json().value("rows").toArray(), QJsonArray({QJsonObject{{"Name", "Alpha"}, {"Tag", QJsonValue()}},
                                                             QJsonObject{{"Name", "Beta"}, {"Tag", QJsonValue()}}}));
    // --rows 2 keeps the first two rows in name order and sets more because Gamma is left.
    EXPECT_TRUE(cut.json().value("more").toBool());

    Run all = mnemora({"--json", "recall", select});
    ASSERT_EQ(all.code, 0) << all.err.toStdString();
    EXPECT_EQ(all.json().value("rows").toArray().size(), 3) << "no cut without --rows";
    EXPECT_FALSE(all.json().value("more").toBool());
}

TEST_F(MnemoraCommandTest, FailuresAndBadUsageGiveTheirExitCodes) {
    // The identifier is beyond the 32-bit range, so the command fails with Overflow and exit code
    // 1.
    Run overflow = mnemora({"recallbyid", "99999999999"});
    EXPECT_EQ(overflow.code, 1);
    EXPECT_TRUE(overflow.err.contains(QStringLiteral("Overflow"))) << overflow.err.toStdString();

    Run json = mnemora({"--json", "recallbyid", "99999999999"});
    EXPECT_EQ(json.code, 1);
    // In JSON mode the error object carries the number 6, the same number identifierFromText gives
    // for out-of-range text.
    EXPECT_EQ(json.json().value("error").toObject().value("number").toInt(), 6);

    // Each line is a usage fault: a missing or surplus argument, an unknown command or option, a
    // property with no equals sign, a pool given twice, a negative row count, --pool where it is
    // not taken, help for an unknown command. All exit 2 and write nothing to stdout.
    for (const QStringList& bad :
         {QStringList{"recall"}, QStringList{"recall", "a", "b", "c"}, QStringList{"nosuch"},
          QStringList{"memorize", "--prop", "novalue"}, QStringList{"--bogus"}, QStringList{"recall", "a", "--bogus"},
          QStringList{"recall", "a", "from P", "--pool", "Q"}, QStringList{"recall", "a", "--rows", "-1"},
          QStringList{"debugqxb", "--pool", "P"}, QStringList{"help", "nosuch"}}) {
        SCOPED_TRACE(bad.join(u' ').toStdString());
        const Run run = mnemora(bad);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, QString()) << "usage errors go to stderr";
    }
    // Help and the version need no server.
    for (const QStringList& asked : {QStringList{"-h"}, QStringList{"--help"}, QStringList{"--version"},
                                     QStringList{"recall", "--help"}, QStringList{"help", "recall"}}) {
        SCOPED_TRACE(asked.join(u' ').toStdString());
        const Run run = mnemora(asked);
        EXPECT_EQ(run.code, 0);
        // The version request prints a line starting with the program name; every help request
        // shows the recall usage line.
        EXPECT_TRUE(run.out.contains(asked.contains(QStringLiteral("--version")) ? QStringLiteral("mnemora ")
                                                                                  : QStringLiteral("recall REQUEST")))
            << run.out.toStdString();
    }
}

TEST_F(MnemoraCommandTest, TheShellKeepsOneInstanceForAllItsLines) {
    // All lines go through one instance; the comment line is skipped, and quit ends the script so
    // the status line after it never runs.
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

    // A line of a megabyte arrives whole.
    const QByteArray big(1 << 20, 'w');
    Run long_line = mnemora({}, "recall " + big + "\n");
    ASSERT_EQ(long_line.code, 0) << long_line.err.toStdString();
    EXPECT_TRUE(long_line.out.contains(QStringLiteral("MNP1 is now: recalled:") + QString::fromLatin1(big) + u'\n'));
}

// The mnemora executable against the real server.
class MnemoraOnServerTest : public MnemoraCommandTest {
protected:
    // Same runner, but the fixture starts the real server, so answers come from actual pools and
    // commands.
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }
};

// The exit code says whether the server's answer is a failure, one command at a time and for
// a script fed by a pipe (its worst line).
TEST_F(MnemoraOnServerTest, TheExitCodeTellsAFailedAnswerFromADoneOne) {
    // The cases share one server and run in order: the first stores Widget in One.mem, which the
    // next three find, so reordering them changes the outcomes.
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
    // A piped script exits with its worst line: a NOT FOUND between two good recalls still gives
    // 1, an unclosed quote gives 2 even with a NOT FOUND after it, and a wakeup line leaves 0.
    for (const auto& c : cases) {
        SCOPED_TRACE((c.arguments.join(u' ') + QString::fromUtf8(c.script)).toStdString());
        const Run run = mnemora(c.arguments, c.script);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString() << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << run.err.toStdString();
    }
    // The JSON answer of a failed recall names the server's status as its failure.
    const Run json = mnemora({"--json", "recall", "Nothing"});
    EXPECT_EQ(json.json().value("failure").toString(), QStringLiteral("NOT FOUND")) << json.out.toStdString();
}

// --pool becomes the clause each command reads: "IN" for MEMORIZE, "FROM" for the others.
TEST_F(MnemoraOnServerTest, PoolOptionNamesThePoolOfEveryCommand) {
    // --pool becomes "IN D:\Two.mem" for MEMORIZE, so the gadget lands in that pool.
    ASSERT_EQ(mnemora({"memorize", "--name", "Gizmo", "--prop", "Color=Red", "--pool", "D:\\Two.mem"}).code, 0);
    Run recalled = mnemora({"--json", "recall", "Gizmo", "--pool", "TWO.MEM"});
    ASSERT_EQ(recalled.code, 0) << recalled.err.toStdString() << recalled.out.toStdString();
    const QJsonObject result = recalled.json().value("result").toObject();
    const QJsonArray properties = result.value("properties").toArray();
    ASSERT_EQ(properties.size(), 1) << recalled.out.toStdString();
    EXPECT_EQ(properties.at(0).toObject().value("name"), QStringLiteral("Color"));
    EXPECT_EQ(properties.at(0).toObject().value("value"), QStringLiteral("Red"));
    EXPECT_EQ(recalled.json().value("MNP2"), QStringLiteral("FROM TWO.MEM"));
    const QString id = QString::number(result.value("ObjectID").toInt());

    EXPECT_EQ(mnemora({"--pool", "Two.mem", "recallbyid", id}).code, 0) << "a --pool before the command";
    // Another pool does not hold Gizmo, so recall fails with exit 1.
    EXPECT_EQ(mnemora({"recall", "Gizmo", "--pool", "D:\\Other.mem"}).code, 1);
    EXPECT_EQ(mnemora({"forgetbyid", id, "--pool", "Two.mem"}).code, 0);
    // The same identifier no longer recalls after forgetbyid, so the forget reached the right
    // pool.
    EXPECT_EQ(mnemora({"recallbyid", id, "--pool", "Two.mem"}).code, 1) << "forgotten";
}

TEST_F(MnemoraOnServerTest, ConvertLegacyDrawsItsProgressFromTheServersSignal) {
    Run run = mnemora({"convert-legacy", "ALL"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The progress bar is redrawn in place with carriage returns, and "] " closes its bar.
    EXPECT_TRUE(run.err.contains(QLatin1Char('\r'))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("] "))) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Conversion Status"))) << run.out.toStdString();

    Run json = mnemora({"--json", "convert-legacy", "ALL"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    bool progress = false;
    // In JSON mode the events go into an events array of the result instead of stderr, and at
    // least one of them must be Progress.
    for (const QJsonValue& event : json.json().value("events").toArray()) {
        progress |= event.toObject().value("event").toString() == QLatin1String("Progress");
    }
    EXPECT_TRUE(progress) << json.out.toStdString();
}

// import, export and watch go through the plain interface.
class MnemoraTransferTest : public MnemoraOnServerTest {
protected:
    // Runs mnemora with `input` written to a file, given as its last argument.
    Run withFile(QStringList arguments, const QByteArray& input) {
        // The temporary file is removed when this object goes out of scope, after mnemora has read
        // it; closing first flushes the bytes.
        QTemporaryFile file;
        EXPECT_TRUE(file.open());
        file.write(input);
        file.close();
        return mnemora(arguments << file.fileName());
    }
};

TEST_F(MnemoraTransferTest, ExportImportExportIsByteIdentical) {
    // Three gadgets: one with every header field and Colour twice, one with quotes, non-ASCII
    // letters, an empty and a multi-line value, and one with a name only. The blank line between
    // them is skipped.
    const QByteArray gadgets =
        R"({"Name": "Widget", "Type": "Thing", "Container": "Box", "GAppName": "Shop", "Tag": "t1", "Level": -3,)"
        R"( "properties": [{"name": "Colour", "value": "Red"}, {"name": "Colour", "value": "Blue"}, {"name": "Size", "value": "12.5"}]})"
        "\n\n"  // a blank line is skipped
        R"({"Name": "Naïve \"quoted\" ☃", "properties": [{"name": "Empty", "value": ""}, {"name": "Line", "value": "a\r\nb"}]})"
        "\n"
        R"({"Name": "Bare"})"
        "\n";
    Run imported = withFile({"import", "--pool", "D:\\Source.mem"}, gadgets);
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(QStringLiteral("3 gadgets stored"))) << imported.err.toStdString();
    // A gadget stored through MNIO, and a --json answer of recall read back as a line.
    ASSERT_EQ(mnemora({"memorize", "--name", "Gizmo", "--prop", "Weight=7", "--pool", "D:\\Source.mem"}).code, 0);
    Run answer = mnemora({"--json", "recall", "Gizmo", "--pool", "SOURCE.MEM"});
    ASSERT_EQ(answer.code, 0) << answer.err.toStdString();
    // The one-line JSON answer of recall is itself valid import input; per the count checked below
    // it replaces the Gizmo stored through MNIO.
    ASSERT_EQ(withFile({"import", "--pool", "D:\\Source.mem"}, answer.out.toUtf8()).code, 0);
    // Forgetting Bare leaves a hole in Source.mem's identifiers before the export.
    ASSERT_EQ(mnemora({"forget", "Bare", "--pool", "SOURCE.MEM"}).code, 0) << "a gap in the identifiers";

    Run first = mnemora({"export", "--pool", "SOURCE.MEM"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QStringList lines = first.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << "the second Gizmo replaced the first: " << first.out.toStdString();
    const QJsonObject widget = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    const QJsonObject given = QJsonDocument::fromJson(gadgets.left(gadgets.indexOf('\n'))).object();
    for (const char* key : {"Name", "Type", "Container", "GAppName", "Level", "properties"})
        EXPECT_EQ(widget.value(key), given.value(key)) << key;
    // Exported lines carry no ObjectID, so an import assigns identifiers anew and the gap in
    // Source.mem is not copied.
    EXPECT_FALSE(first.out.contains(QStringLiteral("ObjectID")));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1].toUtf8()).object().value("Name"), QStringLiteral("Naïve \"quoted\" ☃"));

    Run copied = mnemora({"import", "--pool", "D:\\Copy.mem", "-"}, first.out.toUtf8());
    ASSERT_EQ(copied.code, 0) << copied.err.toStdString();
    Run second = mnemora({"--pool", "COPY.MEM", "export"});
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    // Exporting the copy gives the same bytes, so export, import, export is stable.
    EXPECT_EQ(second.out.toUtf8(), first.out.toUtf8());

    Run missing = mnemora({"export", "--pool", "D:\\Nowhere.mem"});
    // A pool that does not exist is a failure, exit 1, with nothing on stdout and a reason on
    // stderr.
    EXPECT_EQ(missing.code, 1) << missing.out.toStdString();
    EXPECT_EQ(missing.out, QString());
    EXPECT_FALSE(missing.err.isEmpty());
    // Each lacks the pool or the file, has a surplus argument, or gives watch a pool it does not
    // take; all are usage errors with exit 2.
    for (const QStringList& bad : {QStringList{"export"}, QStringList{"import", "-"}, QStringList{"import", "--pool", "P"},
                                   QStringList{"export", "--pool", "P", "extra"}, QStringList{"watch", "--pool", "P"}}) {
        SCOPED_TRACE(bad.join(u' ').toStdString());
        EXPECT_EQ(mnemora(bad).code, 2);
    }
}

// A bad line stops the import before its batch goes out: the earlier batches stay stored,
// nothing of its own batch is, and the message names the line.
TEST_F(MnemoraTransferTest, ABadLineIsNamedAndNothingOfItsBatchIsStored) {
    const struct {
        std::string line;
        const char* why;
    } cases[] = {
        {R"({"Name": "Broken", )", "invalid JSON"},
        {R"(["Name", "Listed"])", "not a JSON object"},
        {R"({"Type": "Nameless"})", "no \"Name\""},
        {R"({"Name": 7})", "\"Name\" is a number"},
        {R"({"Name": "Leveled", "Level": "high"})", "\"Level\" is a text"},
        {R"({"Name": "Leveled", "Level": 40000})", "\"Level\" is 40000"},
        {R"({"Name": "Listless", "properties": {"name": "a"}})", "\"properties\" is an object"},
        {R"({"Name": "Valued", "properties": [{"name": "Size", "value": 12}]})", "\"value\" is a number"},
        {R"({"Name": "Unnamed", "properties": [{"value": "x"}]})", "property 1: \"name\""},
        // Refused by the server: a Name longer than the pool's column.
        {"{\"Name\": \"" + std::string(300, 'x') + "\"}", "could not be stored"},
    };
    // Each case gets a pool of its own, Bad1.mem, Bad2.mem and so on, so what one case stored
    // cannot show up in the next one's export.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        const QString pool = QStringLiteral("D:\\Bad%1.mem").arg(++n);
        ASSERT_EQ(mnemora({"import", "--pool", pool, "-"}, R"({"Name": "Seed"})").code, 0);
        const QByteArray input = QByteArray(R"({"Name": "Good1"})") + "\n" + R"({"Name": "Good2"})" + "\n" + QByteArray::fromStdString(c.line) + "\n" +
                                 R"({"Name": "After"})" + "\n";
        Run run = withFile({"import", "--pool", pool}, input);
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("line 3: "))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.why))) << run.err.toStdString();
        Run exported = mnemora({"export", "--pool", pool});
        // Only the seed's line is exported: Good1 and Good2 were in the same batch as the bad line
        // and were never sent.
        EXPECT_EQ(exported.out.count(u'\n'), 1) << "only the seed: " << exported.out.toStdString() << exported.err.toStdString();
    }

    QByteArray big;
    for (int i = 1; i <= 1001; ++i) big += QStringLiteral(R"({"Name": "G%1"})").arg(i).toUtf8() + "\n";
    Run run = withFile({"--json", "import", "--pool", "D:\\Batch.mem"}, big + "{\n");
    EXPECT_EQ(run.code, 1);
    // The JSON failure names the bad line and how many gadgets went out: the first 1000 form one
    // batch that was stored, while G1001 shared a batch with the bad line and was lost.
    EXPECT_EQ(run.json().value("line").toInt(), 1002) << run.out.toStdString();
    EXPECT_EQ(run.json().value("stored").toInt(), 1000) << "the first batch went out whole";
    EXPECT_EQ(mnemora({"export", "--pool", "BATCH.MEM"}).out.count(u'\n'), 1000);
}

TEST_F(MnemoraTransferTest, WatchPrintsTheChangesOfOtherClientsUntilInterrupted) {
    QProcess watch;
    watch.setProcessEnvironment(bus().clientEnvironment());
    watch.start(QStringLiteral(MNEMORA_CLI_PATH), {QStringLiteral("watch")});
    // It says so on stderr once it listens.
    watch.setReadChannel(QProcess::StandardError);
    QByteArray said;
    while (!said.contains("watching") && watch.waitForReadyRead(-1)) said += watch.readAllStandardError();
    ASSERT_TRUE(said.contains("watching")) << said.toStdString();
    watch.setReadChannel(QProcess::StandardOutput);

    ASSERT_EQ(mnemora({"memorize", "--name", "Watched", "--pool", "D:\\Watched.mem"}).code, 0);
    while (!watch.canReadLine() && watch.waitForReadyRead(-1)) {
    }
    // A change line names what happened, the pool, compared without regard to case, and the
    // identifiers touched, here the single stored one.
    const QJsonObject change = QJsonDocument::fromJson(watch.readLine()).object();
    EXPECT_EQ(change.value("change"), QStringLiteral("stored"));
    EXPECT_TRUE(change.value("pool").toString().contains(QStringLiteral("WATCHED.MEM"), Qt::CaseInsensitive));
    EXPECT_EQ(change.value("ids").toArray().size(), 1);

    ::kill(pid_t(watch.processId()), SIGINT);
    watch.waitForFinished(-1);
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0);
}

}  // namespace
}  // namespace mnemora::testing
