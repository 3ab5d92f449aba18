// Clock: where the server reads the time of day and times its calls. The system clock is
// local time and a monotonic timer; tests pass a clock they set themselves so that log keys
// and dated texts are predictable.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>

namespace mnemora::store {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date and time.
    virtual QDateTime now() const = 0;
    // Seconds on a monotonic timer, for measuring how long a call took.
    virtual double elapsedSeconds() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock() { timer_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    double elapsedSeconds() const override { return static_cast<double>(timer_.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer timer_;
};

// Seconds since midnight of `time` in single precision, as the classic timer gives them.
inline float secondsSinceMidnight(const QDateTime& time) {
    return static_cast<float>(time.time().msecsSinceStartOfDay()) / 1000.0f;
}

}  // namespace mnemora::store
