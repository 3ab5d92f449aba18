// Trap: how a routine that traps its own failures runs its steps. Each step reports a
// Status; a failed step goes to the routine's failure handler, which records the entries
// the routine names, and the routine resumes with its next step. Memory exhaustion inside
// a step is a failure like any other, never an exception leaving the routine.
#pragma once

#include "base/classic_errors.h"

#include <exception>
#include <functional>
#include <new>
#include <utility>

namespace mnemora {

class Trap {
public:
    using Handler = std::function<void(const Error&)>;

    explicit Trap(Handler onFailure) : onFailure_(std::move(onFailure)) {}

    // Runs `step` (a callable returning Status); true iff it succeeded.
    template <typename Step>
    bool operator()(Step&& step) {
        Status status;
        try {
            status = std::forward<Step>(step)();
        } catch (const std::bad_alloc&) {
            status = classic::error(classic::Fault::OutOfMemory);
        } catch (const std::exception& e) {
            status = classic::error(classic::Fault::InternalError, {}, QString::fromUtf8(e.what()));
        }
        if (status.isOk()) return true;
        ++failures_;
        if (onFailure_) onFailure_(status.error());
        return false;
    }

    int failures() const { return failures_; }

private:
    Handler onFailure_;
    int failures_ = 0;
};

// The failure of a step whose recordset or database is not set.
inline Status notSet() { return classic::error(classic::Fault::ObjectNotSet); }

}  // namespace mnemora
