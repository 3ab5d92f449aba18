// Clock: where the server reads the time of day, times its calls and waits. The system clock
// is local time, a monotonic timer and a real sleep; tests pass a clock they set themselves so
// that log keys and dated texts are predictable and waits cost no time.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace mnemora::host {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date and time.
    virtual QDateTime now() const = 0;
    // Seconds on a monotonic timer, for measuring how long a call took.
    virtual double elapsedSeconds() const = 0;
    // Blocks the calling thread for about `seconds` (nothing for zero or less) without
    // spinning and without yielding to the event loop.
    virtual void sleep(double seconds) const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock() { timer_.start(); }
    // The zone's offset is looked up once a second: finding local time asks the system for the
    // zone each time, which cost more than a trace entry's own work.
    QDateTime now() const override {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        if (ms / 1000 != offsetSecond_) {
            offsetSecond_ = ms / 1000;
            offset_ = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        }
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset_);
    }
    double elapsedSeconds() const override { return static_cast<double>(timer_.nsecsElapsed()) / 1e9; }
    void sleep(double seconds) const override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

private:
    QElapsedTimer timer_;
    mutable qint64 offsetSecond_ = -1;
    mutable int offset_ = 0;
};

// Seconds since midnight of `time` in single precision, as the classic timer gives them.
inline float secondsSinceMidnight(const QDateTime& time) {
    return static_cast<float>(time.time().msecsSinceStartOfDay()) / 1000.0f;
}

}  // namespace mnemora::host
