// OSDetectAndStatus, the progress window ("Status"): two text boxes, a picture box, the
// gauge and progress labels and a "Cancel" button whose only effect is to report the click.
// Long operations set its caption and labels; loading it does nothing.
#pragma once

#include "forms/server_form.h"

namespace mnemora::forms {

class ProgressForm final : public ServerForm {
public:
    // `onCancel` runs on each click of "Cancel"; `onUnload` when the user closes the window.
    ProgressForm(std::function<void()> onCancel, std::function<void()> onUnload);
};

}  // namespace mnemora::forms
