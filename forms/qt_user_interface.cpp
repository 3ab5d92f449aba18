/*
 * Implements the user interface on Qt Widgets. Each public window call goes through onGui, which
 * runs the work inline when no GUI mailbox was given and otherwise hands it to that mailbox and
 * returns its result. Windows are created lazily by window(), which also marks them loaded in
 * atomics that isLoaded reads without the GUI thread. unload() clears the pointer and defers the
 * deletion. Message boxes map the request's icon and button set onto Qt; in headless mode they are
 * only logged and answered with the default. Cancel clicks reach the apartment through a relay
 * mailbox on its thread when one exists.
 */
#include "forms/qt_user_interface.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <type_traits>

namespace mnemora::forms {

Q_LOGGING_CATEGORY(lcMessageBox, "mnemora.messagebox")

namespace {

bool envSet(const char* name) { return !qEnvironmentVariable(name).isEmpty(); }

// The comparison ignores case, so HEADLESS or Headless also request headless mode.
bool headlessRequested() { return qEnvironmentVariable("MNEMORA_UI").compare(u"headless", Qt::CaseInsensitive) == 0; }

// Having neither display variable set counts as headless even when MNEMORA_UI is not set.
bool headlessByEnvironment() { return headlessRequested() || (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")); }

QMessageBox::Icon qtIcon(ui::Icon icon) {
    switch (icon) {
    case ui::Icon::Critical:
        return QMessageBox::Critical;
    case ui::Icon::Question:
        return QMessageBox::Question;
    case ui::Icon::Exclamation:
        return QMessageBox::Warning;
    case ui::Icon::Information:
        return QMessageBox::Information;
    case ui::Icon::None:
        break;
    }
    // None, and any value outside the listed cases, gives a box with no icon.
    return QMessageBox::NoIcon;
}

struct ButtonAnswer {
    QMessageBox::StandardButton button;
    ui::Answer answer;
};

// Pairs each Qt button with the answer it reports, in display order; a button set outside the
// cases falls back to OK alone.
std::vector<ButtonAnswer> buttonsOf(ui::Buttons buttons) {
    using B = QMessageBox;
    using A = ui::Answer;
    switch (buttons) {
    case ui::Buttons::Ok:
        return {{B::Ok, A::Ok}};
    case ui::Buttons::OkCancel:
        return {{B::Ok, A::Ok}, {B::Cancel, A::Cancel}};
    case ui::Buttons::AbortRetryIgnore:
        return {{B::Abort, A::Abort}, {B::Retry, A::Retry}, {B::Ignore, A::Ignore}};
    case ui::Buttons::YesNoCancel:
        return {{B::Yes, A::Yes}, {B::No, A::No}, {B::Cancel, A::Cancel}};
    case ui::Buttons::YesNo:
        return {{B::Yes, A::Yes}, {B::No, A::No}};
    case ui::Buttons::RetryCancel:
        return {{B::Retry, A::Retry}, {B::Cancel, A::Cancel}};
    }
    return {{B::Ok, A::Ok}};
}

}  // namespace

template <typename Work>
auto QtUserInterface::onGui(Work&& work) const -> decltype(work()) {
    // Without a GUI mailbox every call is taken to be on the GUI thread already, so the work runs
    // inline.
    if (!gui_) return work();
    using R = decltype(work());
    if constexpr (std::is_void_v<R>) {
        gui_->call([&] { work(); });
    } else {
        // The result is written through a reference capture, which relies on call returning only
        // after the work has run; R must be default-constructible.
        R result{};
        gui_->call([&] { result = work(); });
        return result;
    }
}

bool isHeadless() {
    if (headlessByEnvironment()) return true;
    const QString platform = QGuiApplication::platformName();
    // Even with a display, a running application on the offscreen or minimal platform counts as
    // headless.
    return platform == u"offscreen" || platform == u"minimal";
}

void prepareDisplayPlatform() {
    // An explicit request wins over a platform chosen elsewhere; a missing display only
    // fills in a platform nobody chose.
    if (headlessRequested() || (headlessByEnvironment() && !envSet("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QtUserInterface::QtUserInterface(std::function<void()> cancelClicked, host::ThreadMailbox* gui,
                                 QThread* apartmentThread)
    : cancelClicked_(std::move(cancelClicked)), gui_(gui) {
    // The relay is created here and then moved to the apartment thread, so what is posted to it
    // runs there.
    if (apartmentThread) {
        relay_ = std::make_unique<host::ThreadMailbox>();
        relay_->moveToThread(apartmentThread);
    }
}

QtUserInterface::~QtUserInterface() {
    onGui([this] {
        // Deleting through data() does nothing for a window already gone, because the QPointer
        // then yields null.
        delete message_.data();
        delete progress_.data();
    });
}

void QtUserInterface::cancel() {
    if (!cancelClicked_) return;
    // With a relay the cancel is posted and runs later on the apartment thread; without one it
    // runs at once on the clicking thread.
    if (relay_) relay_->post(cancelClicked_);
    else cancelClicked_();
}

bool QtUserInterface::isLoaded(ui::Form form) const {
    // Reads only the atomics, so it never waits for the GUI thread; any form other than Message is
    // treated as Progress.
    return form == ui::Form::Message ? messageLoaded_.load() : progressLoaded_.load();
}

void QtUserInterface::unload(ui::Form form) {
    onGui([&] {
        // The guarded pointer is taken first so the window can still be reached after the member
        // is cleared below.
        QPointer<ServerForm> window = form == ui::Form::Message ? QPointer<ServerForm>(message_.data())
                                                                : QPointer<ServerForm>(progress_.data());
        if (form == ui::Form::Message) {
            message_.clear();
            messageLoaded_ = false;
        } else {
            progress_.clear();
            progressLoaded_ = false;
        }
        // A window already deleted or never created ends here, with its loaded flag cleared all
        // the same.
        if (!window) return;
        // The unload may come from the window's own button or close event: delete it once
        // control has returned to the event loop.
        window->hide();
        window->deleteLater();
    });
}

void QtUserInterface::unloadActive() {
    onGui([this] {
        // Only the active top-level window is considered; if it is neither server window, nothing
        // is unloaded.
        QWidget* active = QApplication::activeWindow();
        if (!active) return;
        if (active == message_.data()) unload(ui::Form::Message);
        else if (active == progress_.data()) unload(ui::Form::Progress);
    });
}

ServerForm& QtUserInterface::window(ui::Form form) {
    if (form == ui::Form::Message) {
        // The unload callback captures this, so the window relies on this object still existing;
        // the destructor deletes both windows.
        if (!message_) message_ = new MessageForm([this] { unload(ui::Form::Message); });
        // Set on every reference, not only on creation, so any access marks the window loaded.
        messageLoaded_ = true;
        return *message_;
    }
    if (!progress_) {
        progress_ = new ProgressForm([this] { cancel(); },
            [this] { unload(ui::Form::Progress); });
    }
    progressLoaded_ = true;
    return *progress_;
}

QString QtUserInterface::caption(ui::Form form) {
    // Every accessor goes through window(), so even reading a caption or a text loads the window.
    return onGui([&] { return window(form).caption(); });
}

void QtUserInterface::setCaption(ui::Form form, const QString& caption) {
    onGui([&] { window(form).setCaption(caption); });
}

bool QtUserInterface::isShown(ui::Form form) {
    return onGui([&] { return window(form).isVisible(); });
}

void QtUserInterface::show(ui::Form form) {
    onGui([&] { window(form).show(); });
}

void QtUserInterface::hide(ui::Form form) {
    onGui([&] { window(form).hide(); });
}

void QtUserInterface::setStateNormal(ui::Form form) {
    onGui([&] { window(form).setStateNormal(); });
}

void QtUserInterface::move(ui::Form form, int left, int top) {
    onGui([&] { window(form).move(left, top); });
}

QString QtUserInterface::text(ui::Form form, ui::Control control) {
    return onGui([&] { return window(form).text(control); });
}

void QtUserInterface::setText(ui::Form form, ui::Control control, const QString& text) {
    onGui([&] { window(form).setText(control, text); });
}

bool QtUserInterface::isVisible(ui::Form form, ui::Control control) {
    return onGui([&] { return window(form).isControlVisible(control); });
}

void QtUserInterface::setVisible(ui::Form form, ui::Control control, bool visible) {
    onGui([&] { window(form).setControlVisible(control, visible); });
}

ui::Answer QtUserInterface::messageBox(const ui::MessageBoxRequest& request) {
    // Computed once and used three ways: as the headless answer, to pick the default button, and
    // as the last fallback.
    const ui::Answer fallback = ui::defaultAnswer(request);
    if (isHeadless()) {
        qCInfo(lcMessageBox).noquote() << "message box" << request.title << ":" << request.text
                                       << "- answered" << static_cast<int>(fallback);
        return fallback;
    }
    return onGui([&] {
        QMessageBox box(qtIcon(request.icon), request.title, request.text);
        // Plain text shows markup-like characters in the message literally instead of rendering
        // them.
        box.setTextFormat(Qt::PlainText);
        const std::vector<ButtonAnswer> buttons = buttonsOf(request.buttons);
        for (const ButtonAnswer& b : buttons) {
            QPushButton* button = box.addButton(b.button);
            if (b.answer == fallback) box.setDefaultButton(button);
        }
        box.exec();
        // Example: for YesNo, clicking No gives the No button, which maps to Answer::No; with no
        // clicked button nothing in the list matches.
        const auto clicked = box.standardButton(box.clickedButton());
        for (const ButtonAnswer& b : buttons) {
            if (b.button == clicked) return b.answer;
        }
        // Closed without a button (Escape): the box's escape answer, else the default.
        for (const ButtonAnswer& b : buttons) {
            if (b.answer == ui::Answer::Cancel) return ui::Answer::Cancel;
        }
        return fallback;
    });
}

void installWindows(server::ApartmentState& apartment, host::ThreadMailbox* gui, QThread* apartmentThread) {
    // The lambda only sets UserCancelFlag; when apartmentThread is given, the relay makes that
    // write happen on the apartment's thread.
    apartment.windows =
        std::make_shared<QtUserInterface>([&apartment] { apartment.UserCancelFlag = true; }, gui, apartmentThread);
}

}  // namespace mnemora::forms
