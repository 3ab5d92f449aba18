// QuietContext: the routine context of the benchmarks. Trace entries are dropped, so that
// the figures are the routines' own; error entries go to stderr, where a run that went
// wrong shows itself; message boxes take their default answer.
#pragma once

#include "host/clock.h"
#include "store/routine_context.h"

#include <cstdio>

namespace mnemora::bench {

class QuietContext final : public store::RoutineContext {
public:
    void traceEntry(const QString&, const QString&) override {}
    void errorEntry(const QString& label, const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(label), qPrintable(text));
    }
    void showMessage(const QString&, const QString&, bool) override {}
    ui::Answer messageBox(const ui::MessageBoxRequest& request) override { return ui::defaultAnswer(request); }
    bool terminating() const override { return false; }
    const host::Clock& clock() const override { return clock_; }

private:
    host::SystemClock clock_;
};

}  // namespace mnemora::bench
