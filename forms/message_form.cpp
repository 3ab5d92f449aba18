#include "forms/message_form.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mnemora::forms {

MessageForm::MessageForm(std::function<void()> onUnload) : ServerForm(onUnload) {
    setObjectName(QStringLiteral("KDSMsg"));
    setCaption(QStringLiteral("Status Message"));
    resize(480, 320);

    auto* layout = new QVBoxLayout(this);
    auto* msgText = new QLabel(this);
    auto* msgText2 = new QLabel(this);
    auto* text1 = new QPlainTextEdit(this);
    auto* msgTextBox = new QPlainTextEdit(this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    layout->addWidget(msgText);
    layout->addWidget(msgText2);
    layout->addWidget(text1, 1);
    layout->addWidget(msgTextBox, 1);
    layout->addWidget(close, 0, Qt::AlignRight);

    addControl(ui::Control::MsgText, msgText, QStringLiteral("MsgText"));
    addControl(ui::Control::MsgText2, msgText2, QStringLiteral("MsgText2"));
    addControl(ui::Control::Text1, text1, QStringLiteral("Text1"));
    addControl(ui::Control::MsgTextBox, msgTextBox, QStringLiteral("MsgText_BOX"));
    addControl(ui::Control::CommandClose, close, QStringLiteral("CommandClose"));

    // Until a routine asks for them the controls stay hidden: ShowMessage reveals the text
    // box and the Close button, the database routines a label without a Close button.
    for (ui::Control c : {ui::Control::MsgText, ui::Control::MsgText2, ui::Control::Text1, ui::Control::MsgTextBox,
                          ui::Control::CommandClose})
        setControlVisible(c, false);

    // Close unloads this window, the one active when its button is pressed.
    connect(close, &QPushButton::clicked, this, [onUnload] {
        if (onUnload) onUnload();
    });
}

}  // namespace mnemora::forms
