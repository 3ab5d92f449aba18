// ShowMessage: appends a text to the message window under a caption. It does not show a
// hidden window: the window is on screen only when a routine has shown it or it was left so.
#pragma once

#include "host/user_interface.h"

#include <QString>

namespace mnemora::server {

// An empty `message` or `clear` empties the text box first; the text is appended as it
// stands (callers put in their own line breaks).
void ShowMessage(ui::UserInterface& windows, const QString& message, const QString& title, bool clear);

}  // namespace mnemora::server
