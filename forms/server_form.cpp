/*
 * Gives the two server windows a shared base that maps each ui::Control to a widget registered by
 * addControl, and keeps the text last written to each control in texts_, apart from what the
 * widget shows. setText stores the exact text, then pushes a display form to the widget according
 * to its type. For multi-line boxes and labels, CR LF and lone CR become LF. text() answers from
 * the stored copy, so line endings survive a round trip. A control must be added before setText or
 * setControlVisible can reach it. Closing the window runs the owner's callback.
 */
#include "forms/server_form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace mnemora::forms {

namespace {

// The text boxes show line breaks; the kept text still has its CR LF pairs.
QString displayed(const QString& text) {
    // A CR LF pair is replaced first so that it becomes one break, and only then is a lone CR
    // turned into one; "a\r\nb\rc" shows as "a\nb\nc".
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

}  // namespace

ServerForm::ServerForm(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

void ServerForm::setCaption(const QString& caption) {
    caption_ = caption;
    // "[*]" would be taken as the modified-marker placeholder; the caption is plain text.
    QString shown = caption;
    // caption_ keeps the text as given, while the title alone is altered: "Log [*]" stays "Log
    // [*]" in caption() and is titled "Log [**]".
    setWindowTitle(shown.replace(QStringLiteral("[*]"), QStringLiteral("[**]")));
}

void ServerForm::setStateNormal() {
    // Only the minimized, maximized and full-screen bits are cleared; any other state bit, such as
    // Qt::WindowActive, is kept.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Answers from the kept copy rather than the widget, so CR characters removed for display come
// back; a control never written or added gives an empty string.
QString ServerForm::text(ui::Control control) const { return texts_.value(control); }

void ServerForm::setText(ui::Control control, const QString& text) {
    QWidget* widget = controls_.value(control, nullptr);
    // A control the form never added is ignored, and its text is not recorded either.
    if (!widget) return;
    // The old text is read before the new one replaces it, because the append test below compares
    // the two.
    const QString previous = texts_.value(control);
    texts_.insert(control, text);
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        // Appending is the common case; only the new part is laid out.
        if (!previous.isEmpty() && text.startsWith(previous) && !previous.endsWith(u'\r')) {
            // Example: previous "ab" and new "abcd" insert only "cd" at the end of the box.
            QTextCursor cursor(box->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(displayed(text.mid(previous.size())));
        } else {
            // A first write, a shorter text or any other change redraws the whole box.
            box->setPlainText(displayed(text));
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // Single-line boxes get the text unconverted.
        line->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(displayed(text));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(text);
    }
}

bool ServerForm::isControlVisible(ui::Control control) const {
    QWidget* widget = controls_.value(control, nullptr);
    // isHidden reflects the control's own hidden flag, not whether the window is on screen; an
    // unknown control counts as hidden.
    return widget && !widget->isHidden();
}

void ServerForm::setControlVisible(ui::Control control, bool visible) {
    // An unknown control is ignored.
    if (QWidget* widget = controls_.value(control, nullptr)) widget->setVisible(visible);
}

void ServerForm::addControl(ui::Control control, QWidget* widget, const QString& objectName) {
    widget->setObjectName(objectName);
    // Plain-text labels never interpret markup, and read-only boxes change only through setText.
    if (auto* label = qobject_cast<QLabel*>(widget)) label->setTextFormat(Qt::PlainText);
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) box->setReadOnly(true);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setReadOnly(true);
    controls_.insert(control, widget);
    // Labels and buttons start with the text they were built with, so text() answers it before any
    // setText; edit boxes start with no kept text.
    if (auto* label = qobject_cast<QLabel*>(widget)) texts_.insert(control, label->text());
    if (auto* button = qobject_cast<QPushButton*>(widget)) texts_.insert(control, button->text());
}

void ServerForm::closeEvent(QCloseEvent* event) {
    event->accept();
    // The close was accepted above whatever happens here; an empty callback simply does nothing
    // more.
    if (onClose_) onClose_();
}

}  // namespace mnemora::forms
