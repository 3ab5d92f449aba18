/*
 * Maps the default button number to the answer that button gives: 1 is the second button, 2 the
 * third, and 0 or any other number the first.
 */
#include "host/user_interface.h"

namespace mnemora::ui {

Answer defaultAnswer(const MessageBoxRequest& request) {
    const int n = request.defaultButton;
    switch (request.buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::OkCancel:
        return n == 1 ? Answer::Cancel : Answer::Ok;
    case Buttons::AbortRetryIgnore:
        return n == 1 ? Answer::Retry : n == 2 ? Answer::Ignore : Answer::Abort;
    case Buttons::YesNoCancel:
        return n == 1 ? Answer::No : n == 2 ? Answer::Cancel : Answer::Yes;
    case Buttons::YesNo:
        return n == 1 ? Answer::No : Answer::Yes;
    case Buttons::RetryCancel:
        return n == 1 ? Answer::Cancel : Answer::Retry;
    }
    // Reached only for a `buttons` value outside the enumeration.
    return Answer::Ok;
}

}  // namespace mnemora::ui
