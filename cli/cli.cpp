/*
 * Runs one command line of the mnemora client against the server. run() looks the first word up in
 * a static command table, parses the rest with QCommandLineParser into a Parsed, and dispatches by
 * kind to mnioCommand/mnio, read, write or plainCommand. The server instance in instance_ is
 * created on first use and kept across run() calls, together with awake_, so later commands reuse
 * it. Commands on the pools need a WAKEUP first, which the client sends itself unless
 * options_.wakeup is off. Each command prints either one compact JSON object (--json) or text for
 * people, and returns kDone, kFailed or kUsage.
 */
#include "cli/cli.h"

#include "cli/answer_verdict.h"
#include "cli/gadget_format.h"
#include "cli/plain_commands.h"

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

#include <map>
#include <set>

namespace mnemora::cli {

namespace {

// Used only for text output when --rows is absent; JSON output has no default limit.
constexpr int kDefaultTextRows = 50;  // text for people stops here unless --rows says otherwise
// mnio asks for at most this many rows per getRows call, and fewer near the limit: with a limit of
// 1200 it asks for 500, 500, then 200.
constexpr int kRowBatch = 500;        // rows asked of the server per call

// Appended to the help of every command whose record flag is set, and to the general help.
const QString kGadgetOptions = QStringLiteral(
    "  Record options: --name N --type T --container C --app A --tag T --level L --id ID\n"
    "                  --prop NAME=VALUE (repeatable) --gadget JSON (a whole record, as --json prints it)\n");
const QString kPoolOption = QStringLiteral(
    "  --pool POOL      the pool (a path such as C:\\pools\\Alpha.mem, or a catalogued name such as\n"
    "                   ALPHA.MEM); the command builds its own clause from it\n");

// The options of the commands: name, value name (empty for a flag), help.
struct OptionSpec {
    const char* name;
    const char* value;
};
// Each of these takes a value; optionsOf registers them only for record commands, and recordFrom
// reads them back under "--" plus the name.
const OptionSpec kRecordOptions[] = {{"name", "N"}, {"type", "T"}, {"container", "C"}, {"app", "A"}, {"tag", "T"},
                                     {"level", "L"}, {"id", "ID"},  {"prop", "NAME=VALUE"}, {"gadget", "JSON"}};


// The "error" member of a failed command's JSON: the error's detail goes under "name", its
// description under "message".
QJsonObject errorJson(const Error& error) {
    return QJsonObject{{QStringLiteral("name"), error.detail},
                       {QStringLiteral("message"), error.description},
                       {QStringLiteral("number"), error.number}};
}

// An invalid variant becomes JSON null. A valid value that QJsonValue cannot represent also comes
// back null from fromVariant, so it is written as its text instead.
QJsonValue jsonValue(const QVariant& value) {
    if (!value.isValid()) return QJsonValue();
    const QJsonValue json = QJsonValue::fromVariant(value);
    return json.isNull() ? QJsonValue(value.toString()) : json;
}

}  // namespace

// Options are keyed with their leading "--". A valued option keeps every value it was given, and
// value() returns the last one, so a repeated option's later value wins. A flag has no values and
// is kept only in the set.
struct Cli::Parsed {
    QStringList positional;
    std::map<QString, QStringList> values;
    std::set<QString> flags;

    QString value(const QString& option, const QString& fallback = {}) const {
        auto it = values.find(option);
        return it == values.end() ? fallback : it->second.constLast();
    }
    // True for both valued options and flags.
    bool has(const QString& option) const { return values.count(option) || flags.count(option); }
};

// One row of the command table: how the command is named, what it sends, and how its positional
// arguments map to MNP1 and MNP2.
struct Cli::Command {
    enum class Kind { Mnio, Read, Write, Import, Export, Watch };
    enum class Params {
        Where,         // [WHERE] as MNP2
        RequestWhere,  // REQUEST [WHERE] as MNP1, MNP2
        Joined,        // the words joined by blanks as MNP1
        Optional1,     // [ARGUMENT] as MNP1
        Raw,           // WORD [MNP1 [MNP2]]
        None,
    };
    QString name;
    QString word;
    Kind kind;
    Params params;
    // mnioCommand sends WAKEUP before such a command if the instance is not yet awake.
    bool memory;  // works on the pools: WAKEUP comes first
    bool record;  // takes record options for G1
    QString usage;
    QString summary;
    // Also decides whether the command accepts --pool at all, in optionsOf and in help.
    QString poolClause = {};  // what --pool becomes in front of the pool ("IN ", "FROM "); empty: no --pool
};

// Built once as a function-local static, so the pointers that byName returns stay valid for the
// whole program. The "mnio" row and the non-MNIO kinds have an empty word. The raw row takes its
// word from the first positional argument instead.
const std::vector<Cli::Command>& Cli::commands() {
    using K = Command::Kind;
    using P = Command::Params;
    static const std::vector<Command> table = {
        {"memorize", "MEMORIZE", K::Mnio, P::Where, true, true, "memorize [RECORD OPTIONS] [WHERE | --pool POOL]",
         "store a gadget; WHERE is e.g. \"IN POOL\"", "IN "},
        {"recall", "RECALL", K::Mnio, P::RequestWhere, true, false, "recall REQUEST [WHERE | --pool POOL] [--rows N]",
         "query gadgets (a name, a query, or \"SELECT ...\"); --rows N limits the rows of a result set",
         "FROM "},
        {"recallbyid", "RECALLBYID", K::Mnio, P::RequestWhere, true, false, "recallbyid ID [WHERE | --pool POOL]",
         "read one object by identifier", "FROM "},
        {"forget", "FORGET", K::Mnio, P::RequestWhere, true, false, "forget REQUEST [WHERE | --pool POOL]",
         "delete objects or pools", "FROM "},
        {"forgetbyid", "FORGETBYID", K::Mnio, P::RequestWhere, true, false, "forgetbyid ID [WHERE | --pool POOL]",
         "delete one object by identifier", "FROM "},
        {"debugqxb", "DEBUGQXB", K::Mnio, P::Joined, false, false, "debugqxb SUBCOMMAND",
         "ERRORS, CLEAR ERRORS, TRACE, TRACE ON, TRACE OFF, CLEAR TRACE, STATUS, DEVELOPMENT ON|OFF"},
        {"wakeup", "WAKEUP", K::Mnio, P::None, false, true, "wakeup [RECORD OPTIONS]",
         "start the server's memory as the named caller (default name \"mnemora\")"},
        {"convertlegacy", "CONVERTLEGACY", K::Mnio, P::Optional1, true, false, "convertlegacy [ARGUMENT]",
         "convert data of the older layout"},
        {"convert-legacy", "CONVERTLEGACY", K::Mnio, P::Optional1, true, false, "convert-legacy [POOL|ALL]",
         "convert data of the older layout, with a progress bar"},
        {"mnio", QString(), K::Mnio, P::Raw, false, true, "mnio WORD [MNP1 [MNP2]] [RECORD OPTIONS]",
         "send any command word as it is (no WAKEUP first)"},
        {"read", QString(), K::Read, P::None, false, false, "read FILE [--ucase]",
         "read a text file on the server's side into lines (ASCIIFileRead)"},
        {"write", QString(), K::Write, P::None, false, false, "write FILE [LINE...] [--string TEXT] [--overwrite]",
         "append lines (or one text) to a file on the server's side (ASCIIFileWrite)"},
        {"import", QString(), K::Import, P::None, false, false, "import FILE|- --pool POOL [--app APP]",
         "store the gadgets of a JSON Lines file (as export writes them) through the plain interface", "IN "},
        {"export", QString(), K::Export, P::None, false, false, "export --pool POOL [--app APP]",
         "print every gadget of a pool as JSON Lines, by ObjectID", "FROM "},
        {"watch", QString(), K::Watch, P::None, false, false, "watch",
         "print every change any client makes to the pools as JSON Lines until interrupted"},
    };
    return table;
}

// Compares names exactly and with case; run() lowercases the user's word before calling it.
const Cli::Command* Cli::byName(const QString& name) {
    for (const Command& c : commands())
        if (c.name == name) return &c;
    return nullptr;
}

// Returns the names in table order.
QStringList Cli::commandNames() {
    QStringList names;
    for (const Command& c : commands()) names << c.name;
    return names;
}

namespace {

// The options one command takes; `values` tells which of them take a value.
QList<QCommandLineOption> optionsOf(bool record, bool pool, bool rows, bool read, bool write, bool app) {
    // Every command gets -h/--help and --json; the parameters add the groups that this command
    // takes.
    QList<QCommandLineOption> options{
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("this command's usage")),
        QCommandLineOption(QStringLiteral("json"), QStringLiteral("one JSON object on one line")),
    };
    // Registers a value-taking option with an empty description; the text shown to users comes
    // from help(), not from the parser.
    auto valued = [&](const char* name, const char* value) {
        options << QCommandLineOption(QLatin1String(name), QString(), QLatin1String(value));
    };
    if (record)
        for (const OptionSpec& o : kRecordOptions) valued(o.name, o.value);
    if (pool) valued("pool", "POOL");
    if (app) valued("app", "APP");
    // Only RECALL takes --rows; the caller passes that condition in.
    if (rows) valued("rows", "N");
    if (read) options << QCommandLineOption(QStringLiteral("ucase"));
    if (write) {
        valued("string", "TEXT");
        options << QCommandLineOption(QStringLiteral("overwrite"));
    }
    return options;
}

}  // namespace

// Import and export are the only kinds whose plain-interface calls take an application name.
bool Cli::takesApp(const Command& command) {
    return command.kind == Command::Kind::Import || command.kind == Command::Kind::Export;
}

// Builds the same option list that run() gives the parser, so completion matches what parsing
// accepts. constLast turns the "h"/"help" pair into "--help". An unknown name yields an empty
// list.
QStringList Cli::commandOptions(const QString& name) {
    const Command* c = byName(name);
    if (!c) return {};
    QStringList names;
    for (const QCommandLineOption& o :
         optionsOf(c->record, !c->poolClause.isEmpty(), c->word == u"RECALL", c->kind == Command::Kind::Read,
                   c->kind == Command::Kind::Write, takesApp(*c)))
        names << QStringLiteral("--") + o.names().constLast();
    return names;
}

Cli::Cli(client::Session& session, Options options, QTextStream& out, QTextStream& err)
    : session_(session), options_(options), out_(out), err_(err) {}

Cli::~Cli() = default;

// Releases the server's object before dropping the pointer. awake_ is cleared because a new
// instance starts without pools.
void Cli::dropInstance() {
    if (instance_) (void)instance_->Release();
    instance_.reset();
    awake_ = false;
}

// A known name gives that command's usage, summary and option blocks. Any other name, the empty
// one included, gives the whole table with usages padded to 52 columns.
QString Cli::help(const QString& name) {
    if (const Command* c = byName(name)) {
        QString text = QStringLiteral("usage: ") + c->usage + u'\n' + QStringLiteral("  ") + c->summary + u'\n';
        if (c->record) text += kGadgetOptions;
        if (!c->poolClause.isEmpty()) text += kPoolOption;
        if (takesApp(*c))
            text += QStringLiteral("  --app APP        the application the plain interface's calls are made for\n"
                                   "                   (default mnemora)\n");
        return text;
    }
    QString text;
    for (const Command& c : commands()) text += QStringLiteral("  ") + c.usage.leftJustified(52) + u' ' + c.summary + u'\n';
    return text + kGadgetOptions + kPoolOption +
           QStringLiteral("  Any command takes --json (one JSON object on one line) and --help.\n"
                          "  Arguments that start with - follow \"--\" (recallbyid -- -1).\n");
}

// One line of progress: the label, a bar of 30 cells filled by the percentage the gauge text
// carries ("count (p %)"), and the gauge text itself.
QString Cli::progressBar(const QString& label, const QString& gauge) {
    constexpr int kCells = 30;
    // The percentage is the first word after the last '(' in the gauge. For "120 (40 %)" the text
    // after it is "40 %)", the word is 40, and 40*30/100 = 12 cells are filled, followed by 18
    // dots. Text that does not parse reads as 0, and values are clamped to 0..100.
    const int open = int(gauge.lastIndexOf(QLatin1Char('(')));
    const int percent = open >= 0 ? std::clamp(int(gauge.mid(open + 1).section(QLatin1Char(' '), 0, 0).toDouble()), 0, 100) : 0;
    const int filled = percent * kCells / 100;
    return QStringLiteral("%1 [%2%3] %4").arg(label, QString(filled, QLatin1Char('#')),
                                               QString(kCells - filled, QLatin1Char('.')), gauge);
}

// Returns the existing instance when there is one. Otherwise it needs a connected session bus,
// creates the instance and hooks its events before returning it.
Result<client::MnemGadget*> Cli::instance() {
    if (instance_) return instance_.get();
    if (!session_.connected())
        return Error{0, QStringLiteral("no session bus: ") + session_.bus().lastError().message()};
    Result<std::unique_ptr<client::MnemGadget>> created = session_.createInstance();
    if (!created) return created.error();
    instance_ = std::move(*created);
    client::EventSink sink;
    // Under --json, events are collected in events_ and emitted with the command's answer. In text
    // mode they go to err_ only when options_.events is set.
    sink.RecallStatus = [this](qint32 done, qint32 toDo, bool&) {
        if (options_.json) events_.append(QJsonObject{{"event", "RecallStatus"}, {"Done", done}, {"ToDo", toDo}});
        else if (options_.events) err_ << "RecallStatus " << done << " of " << toDo << Qt::endl;
    };
    sink.Backtalk = [this](const QString& bt) {
        if (options_.json) events_.append(QJsonObject{{"event", "Backtalk"}, {"BT", bt}});
        else if (options_.events) err_ << "Backtalk: " << bt << Qt::endl;
    };
    sink.Backtalk2 = [this](client::Gadget& bt) {
        if (options_.json) events_.append(QJsonObject{{"event", "Backtalk2"}, {"BT", gadgetJson(bt)}});
        else if (options_.events) err_ << "Backtalk2: " << bt.Name << Qt::endl;
    };
    Result<quint32> advised = instance_->Advise(sink);
    // A failed Advise is not fatal: the command still runs, only without its events.
    if (!advised) err_ << "events will not be shown: " << advised.error().description << Qt::endl;
    instance_->onProgress([this](const QString& caption, const QString& label, const QString& gauge) {
        if (options_.json) {
            events_.append(QJsonObject{{"event", "Progress"}, {"Caption", caption}, {"Label", label}, {"Gauge", gauge}});
            return;
        }
        // The carriage return redraws the bar on the same line. progressShown_ tells mnio to end
        // that line once the call returns.
        err_ << '\r' << progressBar(label, gauge);
        err_.flush();
        progressShown_ = true;
    });
    return instance_.get();
}

// Writes the object as one compact line and flushes at once, so a reader of JSON Lines sees each
// answer as soon as it is made.
void Cli::emitJson(const QJsonObject& object) {
    out_ << QJsonDocument(object).toJson(QJsonDocument::Compact) << u'\n';
    out_.flush();
}

// Reports a failed call in the current output mode and always returns kFailed.
int Cli::failed(const QString& command, const Error& error) {
    if (options_.json) {
        emitJson(QJsonObject{{QStringLiteral("command"), command}, {QStringLiteral("error"), errorJson(error)}});
    } else {
        err_ << command << ": " << error.description;
        if (!error.detail.isEmpty()) err_ << " (" << error.detail << ')';
        err_ << Qt::endl;
        if (error.detail == QLatin1String(bus::errors::kApartmentEnded))
            err_ << "the apartment ended; the next command starts a new one" << Qt::endl;
    }
    // These details mean the object no longer exists on the server. The pointer is dropped without
    // Release, unlike dropInstance, so the next command creates a fresh instance and sends WAKEUP
    // again.
    if (error.detail == QLatin1String(bus::errors::kApartmentEnded) ||
        error.detail == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        error.detail == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
        instance_.reset();  // gone on the server's side: nothing to release
        awake_ = false;
    }
    return kFailed;
}

// Writes the problem and the command's help to err_, in JSON mode too, and returns kUsage.
int Cli::usage(const Command& command, const QString& problem) {
    err_ << command.name << ": " << problem << u'\n' << help(command.name);
    err_.flush();
    return kUsage;
}

// An empty word list does nothing. "help" matches in any case; "help" followed by an unknown
// command name is a usage error.
int Cli::run(const QStringList& words) {
    if (words.isEmpty()) return kDone;
    if (words.first().compare(QLatin1String("help"), Qt::CaseInsensitive) == 0) {
        if (words.size() > 1 && !byName(words.at(1).toLower())) {
            err_ << "unknown command: " << words.at(1) << Qt::endl;
            return kUsage;
        }
        out_ << help(words.value(1).toLower());
        out_.flush();
        return kDone;
    }
    const Command* command = byName(words.first().toLower());
    if (!command) {
        err_ << "unknown command: " << words.first() << " (try help)" << Qt::endl;
        return kUsage;
    }

    QCommandLineParser parser;
    parser.addOptions(optionsOf(command->record, !command->poolClause.isEmpty(), command->word == u"RECALL",
                                command->kind == Command::Kind::Read, command->kind == Command::Kind::Write,
                                takesApp(*command)));
    // QCommandLineParser::parse treats the first element as the program name, so the command's
    // name is placed there and the user's arguments follow it.
    if (!parser.parse(QStringList{QStringLiteral("mnemora ") + command->name} + words.mid(1)))
        return usage(*command, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        out_ << help(command->name);
        out_.flush();
        return kDone;
    }
    Parsed args;
    args.positional = parser.positionalArguments();
    // An option found with no values is a flag, one with values is valued. Both are stored under
    // "--" plus the name the parser reports.
    for (const QString& name : parser.optionNames()) {
        const QString option = QStringLiteral("--") + name;
        const QStringList values = parser.values(name);
        if (values.isEmpty()) args.flags.insert(option);
        else args.values[option] = values;
    }
    // A command's own --json counts only for that command: the earlier setting is restored after
    // dispatch, and events_ is cleared so that it holds only this command's events.
    const bool jsonBefore = options_.json;
    if (args.flags.count(QStringLiteral("--json"))) options_.json = true;
    events_ = QJsonArray();
    int code = kDone;
    switch (command->kind) {
    case Command::Kind::Mnio:
        code = mnioCommand(*command, args);
        break;
    case Command::Kind::Read:
        code = read(args);
        break;
    case Command::Kind::Write:
        code = write(args);
        break;
    case Command::Kind::Import:
    case Command::Kind::Export:
    case Command::Kind::Watch:
        code = plainCommand(*command, args);
        break;
    }
    options_.json = jsonBefore;
    return code;
}

namespace {

// G1 from the record options: --gadget first, then the single fields, then --prop entries
// appended as properties (the unused entry 0 added when the record has none yet).
Result<client::Gadget> recordFrom(const std::map<QString, QStringList>& values) {
    // The record is built in this order: --gadget first, then the single-field options override
    // its fields, then each --prop is appended as a new property.
    client::Gadget g;
    auto last = [&](const char* option) -> const QString* {
        auto it = values.find(QLatin1String(option));
        return it == values.end() ? nullptr : &it->second.constLast();
    };
    if (const QString* json = last("--gadget")) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8(), &error);
        if (!doc.isObject()) return Error{2, QStringLiteral("--gadget is not a JSON object: ") + error.errorString()};
        Result<client::Gadget> parsed = gadgetFromJson(doc.object());
        if (!parsed) return parsed.error();
        g = *parsed;
    }
    if (const QString* v = last("--name")) g.Name = *v;
    if (const QString* v = last("--type")) g.Type = *v;
    if (const QString* v = last("--container")) g.Container = *v;
    if (const QString* v = last("--app")) g.GAppName = *v;
    if (const QString* v = last("--tag")) g.Tag = *v;
    bool ok = true;
    // ok starts true, so a missing --level passes. A --level outside the range of a short fails
    // toShort and is rejected. --id then reuses the same flag.
    if (const QString* v = last("--level")) g.Level = v->toShort(&ok);
    if (!ok) return Error{2, QStringLiteral("--level must be a number from -32768 to 32767")};
    if (const QString* v = last("--id")) g.ObjectID = v->toInt(&ok);
    if (!ok) return Error{2, QStringLiteral("--id must be a 32-bit number")};
    auto props = values.find(QStringLiteral("--prop"));
    if (props == values.end()) return g;
    // The property arrays carry an unused entry 0, which is added only when the record has no
    // entries yet, so a --gadget record keeps its own entries.
    if (g.PropertyID.isEmpty()) g.PropertyID.append(0);
    for (QStringList* texts : {&g.Propity, &g.Caption, &g.ValueAlpha, &g.PropSource})
        if (texts->isEmpty()) texts->append(QString());
    if (g.ValueNum.isEmpty()) g.ValueNum.append(0);
    if (g.PropType.isEmpty()) g.PropType.append(0);
    for (const QString& prop : props->second) {
        // Rejects both a missing '=' (index -1) and an empty name (index 0). The value is
        // everything after the first '=', so "a=b=c" gives name "a" and value "b=c". A value that
        // is not numeric gets ValueNum 0.
        const qsizetype eq = prop.indexOf(u'=');
        if (eq <= 0) return Error{2, QStringLiteral("--prop takes NAME=VALUE, not ") + prop};
        const QString name = prop.left(eq);
        const QString value = prop.mid(eq + 1);
        g.PropertyID << 0;
        g.Propity << name;
        g.Caption << name;
        g.ValueAlpha << value;
        g.ValueNum << value.toDouble();
        g.PropSource << QStringLiteral("None");
        g.PropType << 99;
        ++g.TotalProperties;
    }
    return g;
}

}  // namespace

int Cli::mnioCommand(const Command& command, const Parsed& args) {
    using P = Command::Params;
    QString word = command.word;
    QString p1;
    QString p2;
    const QStringList& pos = args.positional;
    // Maps the positional arguments to MNP1 and MNP2 according to the command's Params. Raw also
    // replaces the command word with the first positional argument.
    switch (command.params) {
    case P::Where:
        if (pos.size() > 1) return usage(command, QStringLiteral("too many arguments (quote WHERE)"));
        p2 = pos.value(0);
        break;
    case P::RequestWhere:
        if (pos.isEmpty() || pos.size() > 2) return usage(command, QStringLiteral("give one request and at most one WHERE (quote them)"));
        p1 = pos.value(0);
        p2 = pos.value(1);
        break;
    case P::Joined:
        p1 = pos.join(u' ');
        break;
    case P::Optional1:
        if (pos.size() > 1) return usage(command, QStringLiteral("too many arguments (quote the argument)"));
        p1 = pos.value(0);
        break;
    case P::Raw:
        if (pos.isEmpty() || pos.size() > 3) return usage(command, QStringLiteral("give a command word and at most MNP1 and MNP2"));
        word = pos.value(0);
        p1 = pos.value(1);
        p2 = pos.value(2);
        break;
    case P::None:
        if (!pos.isEmpty()) return usage(command, QStringLiteral("takes no arguments"));
        break;
    }
    // Precedence for the pool: the command's own --pool, then a WHERE given as a word, then the
    // global --pool.
    if (!command.poolClause.isEmpty()) {
        // The command's own --pool, else a WHERE given as a word, else the --pool given before the command.
        const bool ownPool = args.has(QStringLiteral("--pool"));
        // A WHERE word is the first positional for Where commands and the second one, after the
        // request, for the others. For example, recall Foo "FROM X" has two positionals, so it
        // counts as a WHERE.
        const bool where = pos.size() > (command.params == P::Where ? 0 : 1);
        if (ownPool && where) return usage(command, QStringLiteral("give the pool either as WHERE or with --pool, not both"));
        // When a WHERE word is given, the global --pool is ignored.
        const QString pool = (ownPool ? args.value(QStringLiteral("--pool")) : where ? QString() : options_.pool).trimmed();
        if (ownPool && pool.isEmpty()) return usage(command, QStringLiteral("--pool needs a pool"));
        // For example, recall with --pool ALPHA.MEM sends MNP2 "FROM ALPHA.MEM" in place of any
        // WHERE.
        if (!pool.isEmpty()) p2 = command.poolClause + pool;
    }
    // Checked here so that a bad --rows fails before anything reaches the server; mnio reads the
    // value again when it fetches rows.
    if (args.has(QStringLiteral("--rows"))) {
        bool ok = false;
        const qint64 rows = args.value(QStringLiteral("--rows")).toLongLong(&ok);
        if (!ok || rows < 0) return usage(command, QStringLiteral("--rows takes a number from 0 up"));
    }
    client::Gadget g1;
    if (command.record) {
        Result<client::Gadget> record = recordFrom(args.values);
        if (!record) return usage(command, record.error().description);
        g1 = *record;
    }
    // WAKEUP without a name wakes as "mnemora"; a record given with --gadget is sent as it is.
    if (command.word == u"WAKEUP" && g1.Name.isEmpty() && !args.values.count(QStringLiteral("--gadget")))
        g1.Name = QStringLiteral("mnemora");

    // Only a warning: the identifier is still sent, and the server reads it as the warning says.
    if (command.word == u"RECALLBYID" || command.word == u"FORGETBYID") {
        const QString warning = identifierWarning(p1);
        if (!warning.isEmpty()) err_ << command.name << ": " << warning << Qt::endl;
    }
    // With --no-wakeup and no earlier wakeup, the command fails here without calling the server.
    if (command.memory && !options_.wakeup && !awake_) {
        // Without WAKEUP the instance has no pools: the server's answer would say nothing useful.
        return failed(word, Error{0, QStringLiteral("this instance was never woken; run \"wakeup\" first, or leave out "
                                                    "--no-wakeup")});
    }
    // The automatic WAKEUP's events are discarded, so the JSON shows only the command's own
    // events.
    if (command.memory && options_.wakeup && !awake_) {
        Result<client::MnemGadget*> target = instance();
        if (!target) return failed(QStringLiteral("WAKEUP"), target.error());
        client::Gadget caller;
        caller.Name = QStringLiteral("mnemora");
        Result<client::Gadget> woke = (*target)->MNIO(QStringLiteral("WAKEUP"), QString(), QString(), caller);
        if (!woke) return failed(QStringLiteral("WAKEUP"), woke.error());
        awake_ = true;
        events_ = QJsonArray();
    }
    const int code = mnio(word, p1, p2, g1, args);
    // An explicit wakeup, or a raw mnio whose word is WAKEUP in any case, also marks the instance
    // awake.
    if (code == kDone && word.toUpper() == u"WAKEUP") awake_ = true;
    return code;
}

// MNIO may change MNP1, MNP2 and the records, so copies are passed in; the output reports any
// changes to the parameters.
int Cli::mnio(const QString& word, const QString& p1, const QString& p2, const client::Gadget& g1, const Parsed& args) {
    Result<client::MnemGadget*> target = instance();
    if (!target) return failed(word, target.error());
    QString mnp1 = p1;
    QString mnp2 = p2;
    client::Gadget G1 = g1;
    client::Gadget G2;
    client::Gadget G3;
    Result<client::Gadget> result = (*target)->MNIO(word, mnp1, mnp2, G1, G2, G3);
    if (progressShown_) {
        err_ << Qt::endl;  // the progress bar's line ends with the command
        progressShown_ = false;
    }
    if (!result) return failed(word, result.error());

    // JSON carries every row unless --rows limits them; text for people stops at a screenful.
    qint64 maxRows = options_.json ? std::numeric_limits<qint64>::max() : kDefaultTextRows;
    if (args.has(QStringLiteral("--rows"))) maxRows = args.value(QStringLiteral("--rows")).toLongLong();
    QStringList fields;
    QList<QVariantList> rows;
    bool moreRows = false;
    QString rowsError;
    if (result->hasRecordset()) {
        Result<std::unique_ptr<client::Recordset>> rs = (*target)->openRecordset(*result);
        if (rs) {
            fields = (*rs)->fieldNames().valueOr({});
            // Fetching stops at the limit, at an empty batch, or at an error, which is kept for
            // the report.
            while (rows.size() < maxRows) {
                Result<bus::Rows> read = (*rs)->getRows(int(std::min<qint64>(kRowBatch, maxRows - rows.size())));
                if (!read) {
                    rowsError = read.error().description;
                    break;
                }
                if (read->isEmpty()) break;
                rows += *read;
            }
            // An eof() that fails counts as the end, so no "more" is claimed.
            moreRows = !(*rs)->eof().valueOr(true);
            (void)(*rs)->close();
        } else {
            rowsError = rs.error().description;
        }
    }
    // The server's verdict comes first; a rows error becomes the failure only when the answer
    // itself is not one.
    QString failure = mnioFailure(word, *result);
    if (failure.isEmpty() && !rowsError.isEmpty()) failure = QStringLiteral("rows: ") + rowsError;

    if (options_.json) {
        QJsonObject object{{QStringLiteral("command"), word.toUpper()},
                           {QStringLiteral("result"), gadgetJson(*result)},
                           {QStringLiteral("MNP1"), mnp1},
                           {QStringLiteral("MNP2"), mnp2},
                           {QStringLiteral("events"), events_}};
        if (result->hasRecordset()) {
            QJsonArray jsonRows;
            for (const QVariantList& row : rows) {
                QJsonObject jsonRow;
                // Columns without a field name are named by their 1-based position, such as
                // "column3".
                for (qsizetype c = 0; c < row.size(); ++c)
                    jsonRow.insert(c < fields.size() ? fields.at(c) : QStringLiteral("column%1").arg(c + 1), jsonValue(row.at(c)));
                jsonRows.append(jsonRow);
            }
            object.insert(QStringLiteral("columns"), QJsonArray::fromStringList(fields));
            object.insert(QStringLiteral("rows"), jsonRows);
            object.insert(QStringLiteral("more"), moreRows);
        }
        if (!failure.isEmpty()) object.insert(QStringLiteral("failure"), failure);
        emitJson(object);
        // The failure is carried in the JSON object, so nothing is written to err_ in this mode.
        return failure.isEmpty() ? kDone : kFailed;
    }
    out_ << gadgetText(*result);
    // Shows the parameters the server changed.
    if (mnp1 != p1) out_ << "MNP1 is now: " << mnp1 << u'\n';
    if (mnp2 != p2) out_ << "MNP2 is now: " << mnp2 << u'\n';
    if (result->hasRecordset()) {
        out_ << u'\n' << rowsText(fields, rows);
        if (!rowsError.isEmpty()) out_ << "rows: " << rowsError << u'\n';
        if (moreRows) out_ << "  ... more rows (--rows N shows more)\n";
    }
    out_.flush();
    return answered(word.toUpper(), failure);
}

// An empty failure text means success; in text mode a failure is also written to err_.
int Cli::answered(const QString& command, const QString& failure) {
    if (failure.isEmpty()) return kDone;
    if (!options_.json) err_ << command << " failed: " << failure << Qt::endl;
    return kFailed;
}

// Needs exactly one positional argument, the file.
int Cli::read(const Parsed& args) {
    const Command& command = *byName(QStringLiteral("read"));
    if (args.positional.size() != 1) return usage(command, QStringLiteral("give one file (quote it)"));
    Result<client::MnemGadget*> target = instance();
    if (!target) return failed(QStringLiteral("ASCIIFileRead"), target.error());
    QVariantList array;
    Result<QString> result =
        (*target)->ASCIIFileRead(args.positional.first(), array, args.flags.count(QStringLiteral("--ucase")) != 0);
    if (!result) return failed(QStringLiteral("ASCIIFileRead"), result.error());
    if (options_.json) {
        QJsonArray lines;
        for (const QVariant& value : array) lines.append(jsonValue(value));
        emitJson(QJsonObject{{QStringLiteral("command"), QStringLiteral("ASCIIFileRead")},
                             {QStringLiteral("result"), *result},
                             {QStringLiteral("array"), lines}});
    } else {
        out_ << *result << u'\n';
        // Line numbers are padded to the width of the array size: 120 entries give numbers three
        // characters wide. Entry 0 is not printed.
        const int width = static_cast<int>(QString::number(array.size()).size());
        for (qsizetype i = 1; i < array.size(); ++i)
            out_ << QString::number(i).rightJustified(width) << "  " << array.at(i).toString() << u'\n';
        out_.flush();
    }
    return answered(QStringLiteral("ASCIIFileRead"), fileFailure(*result));
}

int Cli::write(const Parsed& args) {
    const Command& command = *byName(QStringLiteral("write"));
    if (args.positional.isEmpty()) return usage(command, QStringLiteral("give the file first"));
    Result<client::MnemGadget*> target = instance();
    if (!target) return failed(QStringLiteral("ASCIIFileWrite"), target.error());
    // The lines after the file name become entries 1 to n.
    QVariantList array{QString()};  // entry 0 is never written
    for (qsizetype i = 1; i < args.positional.size(); ++i) array << args.positional.at(i);
    Result<QString> result =
        (*target)->ASCIIFileWrite(args.positional.first(), array, args.value(QStringLiteral("--string")),
                                  args.flags.count(QStringLiteral("--overwrite")) != 0);
    if (!result) return failed(QStringLiteral("ASCIIFileWrite"), result.error());
    if (options_.json) {
        emitJson(QJsonObject{{QStringLiteral("command"), QStringLiteral("ASCIIFileWrite")},
                             {QStringLiteral("result"), *result}});
    } else {
        out_ << *result << Qt::endl;
    }
    return answered(QStringLiteral("ASCIIFileWrite"), fileFailure(*result));
}

// Import takes exactly one file, or - for stdin; export and watch take no positional arguments.
int Cli::plainCommand(const Command& command, const Parsed& args) {
    using K = Command::Kind;
    const QStringList& pos = args.positional;
    if (command.kind == K::Import && pos.size() != 1) return usage(command, QStringLiteral("give one file, or - for stdin"));
    if (command.kind != K::Import && !pos.isEmpty()) return usage(command, QStringLiteral("takes no arguments"));
    QString pool;
    // Only import and export have a pool clause, and for them a pool is required, from --pool or
    // the global pool.
    if (!command.poolClause.isEmpty()) {
        pool = (args.has(QStringLiteral("--pool")) ? args.value(QStringLiteral("--pool")) : options_.pool).trimmed();
        if (pool.isEmpty()) return usage(command, QStringLiteral("name the pool with --pool"));
    }
    const QString app = args.value(QStringLiteral("--app"), QStringLiteral("mnemora"));
    // Rejects an --app given with an empty name; without --app the name is "mnemora".
    if (app.isEmpty()) return usage(command, QStringLiteral("--app needs a name"));
    // These commands do not use instance() or WAKEUP; they work through the session bus directly.
    if (!session_.connected())
        return failed(command.name, Error{0, QStringLiteral("no session bus: ") + session_.bus().lastError().message()});
    PlainContext context{session_.bus(), app, out_, err_, options_.json};
    switch (command.kind) {
    // The clause is joined to the pool, giving for example "IN ALPHA.MEM" for import.
    case K::Import: return importGadgets(context, command.poolClause + pool, pos.first());
    case K::Export: return exportGadgets(context, command.poolClause + pool);
    default: return watchChanges(context);
    }
}

}  // namespace mnemora::cli
