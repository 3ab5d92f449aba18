// UserInterface: the server's two windows and its message boxes as the routines see them.
// Every window reference loads the window when it is not loaded (as a reference to a form
// does), so a routine never holds a window that may have been closed meanwhile. The Qt
// implementation lives in forms/; tests observe the routines through a fake.
#pragma once

#include <QString>

namespace mnemora::ui {

enum class Form {
    Message,   // KDSMsg, "Status Message": failure and debug texts
    Progress,  // OSDetectAndStatus, "Status": progress of long operations
};

// The controls of both windows, under the names the routines use. A control that a window
// does not have reads as empty and hidden, and writing it does nothing.
enum class Control {
    Text1,          // both windows: a text box (the one ShowMessage fills, on the message window)
    MsgTextBox,     // message window: MsgText_BOX, a second multi-line text box
    MsgText,        // message window: label for progress texts
    MsgText2,       // message window: second label
    CommandClose,   // message window: button "Close"
    HiddenText,     // progress window: text box
    Picture1,       // progress window: picture box
    CmdCancel,      // progress window: button "Cancel"
    GageLabel,      // progress window: the gauge text
    ProgressLabel,  // progress window: the progress text ("Progress")
};

enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class Icon { None, Critical, Question, Exclamation, Information };
// The classic answer codes.
enum class Answer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxRequest {
    QString text;
    QString title;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    int defaultButton = 0;  // 0 = the first button of `buttons`
};

// The answer of the default button (the first one unless the request names another).
Answer defaultAnswer(const MessageBoxRequest& request);

class UserInterface {
public:
    virtual ~UserInterface() = default;

    virtual bool isLoaded(Form form) const = 0;
    // Closes the window and forgets its contents; the next reference creates it anew.
    // Nothing happens when it is not loaded.
    virtual void unload(Form form) = 0;
    // Unloads whichever of the two windows is active on the screen, if either is.
    virtual void unloadActive() = 0;

    virtual QString caption(Form form) = 0;
    virtual void setCaption(Form form, const QString& caption) = 0;
    virtual bool isShown(Form form) = 0;
    virtual void show(Form form) = 0;  // modeless
    virtual void hide(Form form) = 0;
    // Neither minimised nor maximised; does not show a hidden window.
    virtual void setStateNormal(Form form) = 0;
    virtual void move(Form form, int left, int top) = 0;

    virtual QString text(Form form, Control control) = 0;
    virtual void setText(Form form, Control control, const QString& text) = 0;
    // The control's own visibility, whether or not its window is on screen.
    virtual bool isVisible(Form form, Control control) = 0;
    virtual void setVisible(Form form, Control control, bool visible) = 0;

    // Modal with a display; without one the request is logged and answered at once with the
    // default button.
    virtual Answer messageBox(const MessageBoxRequest& request) = 0;
};

}  // namespace mnemora::ui
