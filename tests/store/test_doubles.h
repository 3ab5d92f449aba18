// Test doubles for the routines' context: a clock the test sets (whose sleep costs no time),
// and a context that keeps every entry and message it is given instead of writing logs and
// windows.
#pragma once

#include "host/clock.h"
#include "store/routine_context.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace mnemora::testing {

class FakeClock final : public host::Clock {
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2024, 12, 13), QTime(12, 34, 56, 120))) : now_(std::move(now)) {}
    QDateTime now() const override { return now_; }
    // Each reading of the timer moves it on by `step` seconds, so a call appears to take
    // `step` seconds between its first and last reading.
    double elapsedSeconds() const override {
        const double t = elapsed_;
        elapsed_ += step;
        return t;
    }
    // Returns at once: adds `seconds` to `slept`, counts the call and then runs `onSleep`
    // (with the call's number, from 1), so a test can end a wait's cause from inside it.
    void sleep(double seconds) const override {
        slept += seconds;
        ++sleeps;
        if (onSleep) onSleep(sleeps);
    }
    void setNow(QDateTime now) { now_ = std::move(now); }
    double step = 0;
    mutable double slept = 0;
    mutable int sleeps = 0;
    std::function<void(int call)> onSleep;

private:
    QDateTime now_;
    mutable double elapsed_ = 0;
};

struct Entry {
    QString label;
    QString text;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Message {
    QString text;
    QString title;
    bool clear = false;
    friend bool operator==(const Message&, const Message&) = default;
};

class RecordingContext final : public store::RoutineContext {
public:
    void traceEntry(const QString& label, const QString& text) override { traces.append({label, text}); }
    void errorEntry(const QString& label, const QString& text) override { errors.append({label, text}); }
    void showMessage(const QString& message, const QString& title, bool clear) override {
        messages.append({message, title, clear});
    }
    ui::Answer messageBox(const ui::MessageBoxRequest& request) override { return ui::defaultAnswer(request); }
    bool terminating() const override { return terminatingFlag; }
    const host::Clock& clock() const override { return fakeClock; }
    void checkTrace() override { ++checkTraces; }

    QList<Entry> traces;
    QList<Entry> errors;
    QList<Message> messages;
    bool terminatingFlag = false;
    int checkTraces = 0;
    FakeClock fakeClock;
};

}  // namespace mnemora::testing
