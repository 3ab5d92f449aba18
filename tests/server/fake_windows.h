// A UserInterface that keeps the windows as plain data, so tests can see what the routines
// did to them: loading, captions, texts, visibility and message boxes.
#pragma once

#include "host/user_interface.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace mnemora::testing {

// Every accessor except isLoaded goes through load, so reading or setting anything on a form loads
// it, as in a real window.
class FakeWindows final : public ui::UserInterface {
public:
    // The state of one loaded form; it starts with no caption, not shown, and no texts or
    // visibility set.
    struct Window {
        QString caption;
        bool shown = false;
        bool stateNormal = false;
        QHash<ui::Control, QString> texts;
        QHash<ui::Control, bool> visible;
    };

    // A form counts as loaded only while it has an entry in windows.
    bool isLoaded(ui::Form form) const override { return windows.count(form) > 0; }
    // Unloading drops the form's state and counts the unload, even for a form that was never
    // loaded.
    void unload(ui::Form form) override {
        windows.erase(form);
        ++unloads[form];
    }
    // Does nothing until a test sets active.
    void unloadActive() override {
        if (active) unload(*active);
    }
    QString caption(ui::Form form) override { return load(form).caption; }
    void setCaption(ui::Form form, const QString& caption) override { load(form).caption = caption; }
    bool isShown(ui::Form form) override { return load(form).shown; }
    void show(ui::Form form) override { load(form).shown = true; }
    void hide(ui::Form form) override { load(form).shown = false; }
    void setStateNormal(ui::Form form) override { load(form).stateNormal = true; }
    // The position is not kept; the call only loads the form.
    void move(ui::Form form, int, int) override { load(form); }
    QString text(ui::Form form, ui::Control control) override { return load(form).texts.value(control); }
    void setText(ui::Form form, ui::Control control, const QString& text) override { load(form).texts[control] = text; }
    // A control whose visibility was never set reads as hidden.
    bool isVisible(ui::Form form, ui::Control control) override { return load(form).visible.value(control); }
    void setVisible(ui::Form form, ui::Control control, bool visible) override { load(form).visible[control] = visible; }
    // Records each request in order and answers as ui::defaultAnswer does, so a routine never
    // waits on a box.
    ui::Answer messageBox(const ui::MessageBoxRequest& request) override {
        boxes.append(request);
        return ui::defaultAnswer(request);
    }

    // operator[] creates a default Window the first time a form is touched.
    Window& load(ui::Form form) { return windows[form]; }

    std::map<ui::Form, Window> windows;
    std::map<ui::Form, int> unloads;
    std::optional<ui::Form> active;
    QList<ui::MessageBoxRequest> boxes;
};

}  // namespace mnemora::testing
