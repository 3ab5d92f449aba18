/*
 * Keeps one instance's advised event sinks by cookie and forwards each event to every sink over
 * the bus in turn, waiting on each reply in a nested event loop; stop() clears the sinks and ends
 * any such wait.
 */
#include "automation/sink_events.h"

#include "events_proxy.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>

namespace mnemora::automation {

SinkEvents::SinkEvents(QDBusConnection bus, QString owner, const ServerConfig& config, RecordsetExports& exports)
    : bus_(std::move(bus)), owner_(std::move(owner)), config_(config), exports_(exports) {}

quint32 SinkEvents::advise(const QString& sinkPath) {
    // Returns 0 to refuse once maxSinksPerInstance sinks are advised; after a wrap the counter
    // skips 0.
    if (static_cast<int>(sinks_.size()) >= config_.maxSinksPerInstance) return 0;
    const quint32 cookie = nextCookie_++;
    if (nextCookie_ == 0) nextCookie_ = 1;
    sinks_[cookie] = sinkPath;
    return cookie;
}

bool SinkEvents::unadvise(quint32 cookie) { return sinks_.erase(cookie) != 0; }

void SinkEvents::stop() {
    stopped_ = true;
    sinks_.clear();
    emit stopped();
}

// A copy, so a handler that advises or unadvises during an event leaves the loop over it intact.
std::vector<std::pair<quint32, QString>> SinkEvents::current() const {
    if (stopped_) return {};
    return {sinks_.begin(), sinks_.end()};
}

// False when stop() ended the wait or the call failed or timed out; other events run while it
// waits.
bool SinkEvents::await(QDBusPendingCall call) {
    if (!call.isFinished()) {
        QEventLoop loop;
        QDBusPendingCallWatcher watcher(call);
        connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        connect(this, &SinkEvents::stopped, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !stopped_ && call.isFinished() && !call.isError();
}

// Each sink gets the cancel flag as the previous sink answered it; a sink that fails keeps the
// earlier value.
void SinkEvents::RecallStatus(std::int32_t done, std::int32_t toDo, bool& cancel) {
    for (const auto& [cookie, path] : current()) {
        if (!stillAdvised(cookie)) continue;
        EventsProxy sink(owner_, path, bus_);
        sink.setTimeout(config_.eventTimeoutMs);
        QDBusPendingReply<bool> reply = sink.RecallStatus(done, toDo, cancel);
        if (await(reply)) cancel = reply.value();
    }
}

void SinkEvents::Backtalk(const QString& BT) {
    if (8 + bus::utf8Size(BT) > config_.maxMessageBytes) return;
    for (const auto& [cookie, path] : current()) {
        if (!stillAdvised(cookie)) continue;
        EventsProxy sink(owner_, path, bus_);
        sink.setTimeout(config_.eventTimeoutMs);
        (void)await(sink.Backtalk(BT));
    }
}

void SinkEvents::Backtalk2(store::Gadget& BT) {
    for (const auto& [cookie, path] : current()) {
        if (!stillAdvised(cookie)) continue;
        // Converted for each sink, because each successful answer replaces BT for the next sink;
        // an oversized gadget skips the remaining sinks.
        const bus::Gadget wire = toBus(BT, exports_);
        if (bus::wireSize(wire) > config_.maxMessageBytes) return;
        EventsProxy sink(owner_, path, bus_);
        sink.setTimeout(config_.eventTimeoutMs);
        QDBusPendingReply<bus::Gadget> reply = sink.Backtalk2(wire);
        if (await(reply)) BT = fromBus(reply.value(), exports_);
    }
}

}  // namespace mnemora::automation
