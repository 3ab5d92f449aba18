// Cli: the mnemora commands over one session. It keeps one server instance (one apartment)
// for its lifetime, created on the first command that needs it, with an event sink that
// reports the events; each command word of MNIO is a subcommand. Results go out as text
// for people or, with --json, as one compact JSON object per command on one line (JSON
// Lines) for scripts.
#pragma once

#include "client/session.h"

#include <QJsonArray>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace mnemora::cli {

class Cli {
public:
    struct Options {
        bool json = false;
        bool wakeup = true;  // send WAKEUP once before the first memory command
        bool events = false;  // show the server's events on stderr (JSON carries them always)
        QString pool;         // the pool of every command that takes a pool clause, unless it names one
    };

    // Exit codes of run(): done; the call failed or the server's answer reports a failure
    // (answer_verdict.h); bad usage. A larger code is the worse one.
    enum Code { kDone = 0, kFailed = 1, kUsage = 2 };

    Cli(client::Session& session, Options options, QTextStream& out, QTextStream& err);
    ~Cli();

    // Runs one command given as words (the command's name first).
    int run(const QStringList& words);
    // Releases the instance; the next command creates a new one in a new apartment.
    void dropInstance();

    // All commands with a line each, or one command's usage and description.
    static QString help(const QString& command = {});
    // The command names, for completion.
    static QStringList commandNames();
    // The options `command` takes ("--name", ...), for completion; empty for an unknown command.
    static QStringList commandOptions(const QString& command);
    bool json() const { return options_.json; }
    // One line of progress: the label, a bar filled by the percentage the gauge text carries
    // ("count (p %)"), and the gauge text.
    static QString progressBar(const QString& label, const QString& gauge);

private:
    struct Parsed;
    struct Command;
    static const std::vector<Command>& commands();
    static const Command* byName(const QString& name);

    Result<client::MnemGadget*> instance();
    int mnio(const QString& word, const QString& p1, const QString& p2, const client::Gadget& g1, const Parsed& args);
    int mnioCommand(const Command& command, const Parsed& args);
    int read(const Parsed& args);
    int write(const Parsed& args);
    // import, export and watch (plain_commands.h).
    int plainCommand(const Command& command, const Parsed& args);
    static bool takesApp(const Command& command);
    int failed(const QString& command, const Error& error);
    // kDone for an answer that is no failure; else kFailed, telling why on stderr (the JSON
    // object carries it already).
    int answered(const QString& command, const QString& failure);
    int usage(const Command& command, const QString& problem);
    void emitJson(const QJsonObject& object);

    client::Session& session_;
    Options options_;
    QTextStream& out_;
    QTextStream& err_;
    bool progressShown_ = false;  // a progress line waits for its end
    std::unique_ptr<client::MnemGadget> instance_;
    bool awake_ = false;
    QJsonArray events_;  // the events of the command now running, for --json
};

}  // namespace mnemora::cli
