// ProgressListener: an observer of the progress window's three texts, for a transport that
// shows a long operation's progress somewhere other than the server's own window (a bus
// signal, a client's progress bar). It hears every change, window or no window.
#pragma once

#include <QString>

namespace mnemora::server {

class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    // The window's caption, its progress text and its gauge text after a change of any one.
    virtual void progress(const QString& caption, const QString& label, const QString& gauge) = 0;
};

}  // namespace mnemora::server
