// ServerForm: what the two windows have in common. Each control's text is kept exactly as
// the routines wrote it (line breaks included) and shown as plain text, never as markup;
// a control's visibility is its own, whether or not the window is on screen. Closing the
// window from its title bar counts as unloading it.
#pragma once

#include "host/user_interface.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

namespace mnemora::forms {

class ServerForm : public QWidget {
public:
    // `onClose` runs when the user closes the window; the owner then unloads it.
    explicit ServerForm(std::function<void()> onClose);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    void setStateNormal();

    QString text(ui::Control control) const;
    void setText(ui::Control control, const QString& text);
    bool isControlVisible(ui::Control control) const;
    void setControlVisible(ui::Control control, bool visible);

    // The widget of a control, for tests and layout; nullptr when the form has none.
    QWidget* control(ui::Control control) const { return controls_.value(control, nullptr); }

protected:
    void addControl(ui::Control control, QWidget* widget, const QString& objectName);
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> onClose_;
    QString caption_;
    QHash<ui::Control, QWidget*> controls_;
    QHash<ui::Control, QString> texts_;
};

}  // namespace mnemora::forms
