#include "automation/process_limits.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace mnemora::automation {

qint64 raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // An unlimited ceiling is refused above the kernel's own maximum: take a large
        // finite one then.
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0 && limit.rlim_max == RLIM_INFINITY) {
            raised.rlim_cur = 1 << 20;
            (void)::setrlimit(RLIMIT_NOFILE, &raised);
        }
        (void)::getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(limit.rlim_cur);
}

StackRoom::StackRoom() {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        void* address = nullptr;
        size_t size = 0;
        if (::pthread_attr_getstack(&attributes, &address, &size) == 0 && address && size > 0) {
            low_ = static_cast<const char*>(address);
            size_ = static_cast<qint64>(size);
        }
        ::pthread_attr_destroy(&attributes);
    }
    // A quarter of the stack, at most 1 MiB: far more than the deepest single call uses, so
    // that a call at the edge never reaches the end.
    constexpr qint64 kMostReserve = 1 << 20;
    reserve_ = size_ > 0 ? std::min(kMostReserve, size_ / 4) : 0;
}

qint64 StackRoom::left() const {
    if (!low_) return std::numeric_limits<qint64>::max();
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here - low_;
}

}  // namespace mnemora::automation
