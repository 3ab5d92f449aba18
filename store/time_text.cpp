/*
 * Formats dates, times and single-precision numbers as text for one locale. The constructor
 * derives a zone-free long-time format and a date separator from the locale once, and the
 * formatting methods reuse them on every call.
 */
#include "store/time_text.h"

namespace mnemora::store {

namespace {

// Removes the time-zone field ("t", "tt", ...) and the blanks that set it off, leaving
// quoted literal text alone.
QString withoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // The quote itself is still copied, so quoted literals keep their quotes, and a 't'
        // between them survives.
        if (c == u'\'') quoted = !quoted;
        // Drops the blanks before the field and skips its repeated letters, so "h:mm:ss AP t"
        // becomes "h:mm:ss AP".
        if (!quoted && c == u't') {
            while (!out.isEmpty() && out.back() == u' ') out.chop(1);
            while (i + 1 < format.size() && format[i + 1] == u't') ++i;
            continue;
        }
        out += c;
    }
    // Removes the blank left after a leading field, as in "t HH:mm".
    return out.trimmed();
}

QChar separatorOf(const QString& shortDateFormat) {
    for (QChar c : shortDateFormat) {
        if (c == u'/' || c == u'.' || c == u'-') return c;
    }
    // Used when the short format has none of the three separators.
    return u'/';
}

}  // namespace

TimeText::TimeText(QLocale locale)
    : locale_(std::move(locale)),
      longTimeFormat_(withoutTimeZone(locale_.timeFormat(QLocale::LongFormat))),
      dateSeparator_(separatorOf(locale_.dateFormat(QLocale::ShortFormat))) {}

QString TimeText::generalDate(const QDateTime& time) const {
    return shortDate(time.date()) + u' ' + longTime(time.time());
}

QString TimeText::shortDate(QDate date) const { return locale_.toString(date, QLocale::ShortFormat); }

QString TimeText::longDate(QDate date) const { return locale_.toString(date, QLocale::LongFormat); }

QString TimeText::longTime(QTime time) const { return locale_.toString(time, longTimeFormat_); }

QString TimeText::monthDayYear(QDate date) const {
    const auto padded = [](int value, int width) { return QString::number(value).rightJustified(width, u'0'); };
    return padded(date.month(), 2) + dateSeparator_ + padded(date.day(), 2) + dateSeparator_ + padded(date.year(), 4);
}

QString TimeText::single(float value) {
    // Seven significant digits in 'g' form give 1E+07 for ten million once 'e' is upper-cased.
    QString text = QString::number(static_cast<double>(value), 'g', 7);
    text.replace(u'e', u'E');
    return text;
}

}  // namespace mnemora::store
