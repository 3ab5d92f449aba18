// KDSMsg, the message window ("Status Message"): the text box ShowMessage fills, a second
// multi-line text box, two labels for progress texts and a "Close" button that unloads it.
// Loading it does nothing else; what it shows is up to the routines.
#pragma once

#include "forms/server_form.h"

namespace mnemora::forms {

class MessageForm final : public ServerForm {
public:
    // `onUnload` runs when the window is closed by its button or its title bar.
    explicit MessageForm(std::function<void()> onUnload);
};

}  // namespace mnemora::forms
