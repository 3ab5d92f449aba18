// QtUserInterface: the server's windows and message boxes on Qt Widgets, one set per
// apartment. A window is created on first reference and deleted when unloaded, so the next
// reference creates it anew with its initial contents. Message boxes are real and modal
// with a display; without one they are logged and answered with their default button.
// Widgets live on the GUI thread: a call from an apartment's thread runs there and blocks
// only that apartment until it returns.
#pragma once

#include "forms/message_form.h"
#include "forms/progress_form.h"
#include "host/thread_mailbox.h"
#include "host/user_interface.h"
#include "server/apartment_state.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace mnemora::forms {

// True when the process has no display to show windows on: MNEMORA_UI=headless, neither
// DISPLAY nor WAYLAND_DISPLAY set, or a running application on the offscreen platform.
bool isHeadless();

// Before the application object exists: selects the offscreen platform when there is no
// display, so that the windows exist (and can be driven) without one.
void prepareDisplayPlatform();

class QtUserInterface final : public ui::UserInterface {
public:
    // `cancelClicked` runs on every click of the progress window's "Cancel", on
    // `apartmentThread` (the GUI thread when null), once the apartment's thread gets to it.
    // `gui` lives on the GUI thread and takes the window work of other threads; null when
    // every call comes from the GUI thread.
    explicit QtUserInterface(std::function<void()> cancelClicked, host::ThreadMailbox* gui = nullptr,
                             QThread* apartmentThread = nullptr);
    ~QtUserInterface() override;
    QtUserInterface(const QtUserInterface&) = delete;
    QtUserInterface& operator=(const QtUserInterface&) = delete;

    bool isLoaded(ui::Form form) const override;
    void unload(ui::Form form) override;
    void unloadActive() override;

    QString caption(ui::Form form) override;
    void setCaption(ui::Form form, const QString& caption) override;
    bool isShown(ui::Form form) override;
    void show(ui::Form form) override;
    void hide(ui::Form form) override;
    void setStateNormal(ui::Form form) override;
    void move(ui::Form form, int left, int top) override;

    QString text(ui::Form form, ui::Control control) override;
    void setText(ui::Form form, ui::Control control, const QString& text) override;
    bool isVisible(ui::Form form, ui::Control control) override;
    void setVisible(ui::Form form, ui::Control control, bool visible) override;

    ui::Answer messageBox(const ui::MessageBoxRequest& request) override;

    // The window itself, loading it; for tests and for placing it. Valid until unloaded.
    // REQUIRES: called on the GUI thread.
    ServerForm& window(ui::Form form);

private:
    void cancel();
    // Runs `work` on the GUI thread, the caller waiting for it.
    template <typename Work>
    auto onGui(Work&& work) const -> decltype(work());

    std::function<void()> cancelClicked_;
    host::ThreadMailbox* gui_;
    // Lives on the apartment's thread; a click posts the cancel to it. Deleted after the
    // widgets, so that no click can post to it once it is gone.
    std::unique_ptr<host::ThreadMailbox> relay_;
    QPointer<MessageForm> message_;  // GUI thread only
    QPointer<ProgressForm> progress_;
    // Whether each window is loaded, readable from any thread without waiting for the GUI
    // thread (every RECALL asks).
    std::atomic<bool> messageLoaded_ = false;
    std::atomic<bool> progressLoaded_ = false;
};

// Gives `apartment` its windows, with "Cancel" setting its UserCancelFlag on the apartment's
// thread (`apartmentThread`, or the GUI thread when null); `gui` as for QtUserInterface. The
// windows must not outlive the apartment.
void installWindows(server::ApartmentState& apartment, host::ThreadMailbox* gui = nullptr,
                    QThread* apartmentThread = nullptr);

}  // namespace mnemora::forms
