// DriverOptions: the "--name value" arguments of a reliability driver, with defaults, so
// that the script states every knob on the command line and a driver never guesses.
#pragma once

#include <QString>
#include <QStringList>

#include <map>

namespace mnemora::reliability {

class DriverOptions {
public:
    // Arguments after the program name; a name without a value is taken as "1".
    explicit DriverOptions(const QStringList& arguments);

    QString text(const QString& name, const QString& fallback = {}) const;
    long long number(const QString& name, long long fallback) const;
    bool has(const QString& name) const { return values_.count(name) != 0; }

private:
    std::map<QString, QString> values_;
};

}  // namespace mnemora::reliability
