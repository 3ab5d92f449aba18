// TimeText: how times, dates and single-precision numbers are written as text. Dates follow
// one locale (the system's unless a caller fixes another): the general date is its short
// date and long time; the long time never carries a time zone, as the texts are stored.
// Numbers use "." and at most seven significant digits whatever the locale.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace mnemora::store {

class TimeText {
public:
    explicit TimeText(QLocale locale = QLocale::system());

    const QLocale& locale() const { return locale_; }

    // Short date, a blank, long time ("12/13/24 5:41:23 PM" in US English).
    QString generalDate(const QDateTime& time) const;
    QString shortDate(QDate date) const;
    QString longDate(QDate date) const;
    QString longTime(QTime time) const;
    // "mm/dd/yyyy": two-digit month and day, four-digit year, joined by the locale's date
    // separator when it is "/", "." or "-", otherwise by "/".
    QString monthDayYear(QDate date) const;

    // A single-precision number with up to seven significant digits and no leading blank:
    // 45296.12, 0.5, 1E+07.
    static QString single(float value);

private:
    QLocale locale_;
    QString longTimeFormat_;
    QChar dateSeparator_;
};

}  // namespace mnemora::store
