/*
 * Builds the progress window. It creates its widgets as children and stacks them top to bottom. It
 * registers each one with addControl under a control id and a name, and wires Cancel to the
 * caller's callback.
 */
#include "forms/progress_form.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mnemora::forms {

ProgressForm::ProgressForm(std::function<void()> onCancel, std::function<void()> onUnload)
    : ServerForm(std::move(onUnload)) {
    setObjectName(QStringLiteral("OSDetectAndStatus"));
    setCaption(QStringLiteral("Status"));
    resize(360, 200);

    auto* layout = new QVBoxLayout(this);
    auto* hiddenText = new QLineEdit(this);
    auto* text1 = new QLineEdit(this);
    auto* picture = new QFrame(this);
    picture->setFrameShape(QFrame::Box);
    picture->setMinimumHeight(24);
    auto* progressLabel = new QLabel(QStringLiteral("Progress"), this);
    auto* gageLabel = new QLabel(this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(progressLabel);
    layout->addWidget(gageLabel);
    layout->addWidget(picture);
    layout->addWidget(text1);
    layout->addWidget(hiddenText);
    layout->addWidget(cancel, 0, Qt::AlignRight);

    addControl(ui::Control::HiddenText, hiddenText, QStringLiteral("HiddenText"));
    addControl(ui::Control::Text1, text1, QStringLiteral("Text1"));
    addControl(ui::Control::Picture1, picture, QStringLiteral("Picture1"));
    addControl(ui::Control::ProgressLabel, progressLabel, QStringLiteral("ProgressLabel"));
    addControl(ui::Control::GageLabel, gageLabel, QStringLiteral("GageLabel"));
    addControl(ui::Control::CmdCancel, cancel, QStringLiteral("CmdCancel"));
    // Of the six controls registered above, only HiddenText starts hidden.
    setControlVisible(ui::Control::HiddenText, false);

    // onCancel is moved into the lambda, so each click runs that same callback; an empty function
    // makes the click do nothing.
    connect(cancel, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] {
        if (onCancel) onCancel();
    });
}

}  // namespace mnemora::forms
