/*
 * Fills the message window through the UserInterface: it sets the caption, shows the close button
 * and text box, restores the normal state, and appends the message to the text still in the box.
 */
#include "server/show_message.h"

namespace mnemora::server {

void ShowMessage(ui::UserInterface& windows, const QString& message, const QString& title, bool clear) {
    using ui::Control;
    using ui::Form;
    if (message.isEmpty() || clear) windows.setText(Form::Message, Control::Text1, QString());
    windows.setCaption(Form::Message, title);
    windows.setVisible(Form::Message, Control::CommandClose, true);
    windows.setStateNormal(Form::Message);
    windows.setVisible(Form::Message, Control::Text1, true);
    windows.setText(Form::Message, Control::Text1, windows.text(Form::Message, Control::Text1) + message);
}

}  // namespace mnemora::server
