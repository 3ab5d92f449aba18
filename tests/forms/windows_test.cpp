/*
 * Tests how the Qt windows installed on a server apartment behave: their names, captions and
 * controls, message text appended by ShowMessage, unloading on close, the cancel flag, plain-text
 * display and headless message boxes. A global gtest environment makes one offscreen QApplication
 * before any test runs. Each test then gets a fresh ApartmentState whose windows come from
 * installWindows. Closing or unloading a window schedules its deletion, and settle() flushes that,
 * so a later call loads a new window.
 */
#include "forms/qt_user_interface.h"

#include "server/apartment_state.h"
#include "server/show_message.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <ostream>

// Lets gtest print QString values quoted in failure messages instead of as raw bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace mnemora::forms {
namespace {

using ui::Control;
using ui::Form;

// The widgets need an application; the tests run without a display.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The platform must be chosen before QApplication is built, so the widgets need no
        // display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps references to argc and argv, so both live in the environment object as
    // long as the application does.
    int argc_ = 1;
    // Twelve chars hold the 11-letter name plus its terminating NUL.
    char name_[12] = "forms_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
// Registered during static initialisation, before the tests run. gtest takes ownership of the
// environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Lets deferred deletions of unloaded windows happen.
void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class WindowsTest : public ::testing::Test {
protected:
    // installWindows puts the Qt user interface into apartment.windows, which the windows() cast
    // then relies on.
    WindowsTest() { installWindows(apartment); }
    QtUserInterface& windows() { return static_cast<QtUserInterface&>(*apartment.windows); }
    template <typename T>
    T* widget(Form form, Control control) {
        // qobject_cast gives null if the control is not a T, and the test then fails when it
        // dereferences the result.
        return qobject_cast<T*>(windows().window(form).control(control));
    }

    server::ApartmentState apartment;
};

TEST_F(WindowsTest, WindowsHaveTheirCaptionsAndControls) {
    ServerForm& message = windows().window(Form::Message);
    EXPECT_EQ(message.objectName(), "KDSMsg");
    EXPECT_EQ(message.windowTitle(), "Status Message");
    for (const char* name : {"Text1", "MsgText_BOX", "MsgText", "MsgText2", "CommandClose"})
        EXPECT_NE(message.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(widget<QPushButton>(Form::Message, Control::CommandClose)->text(), "Close");

    ServerForm& progress = windows().window(Form::Progress);
    EXPECT_EQ(progress.objectName(), "OSDetectAndStatus");
    EXPECT_EQ(progress.windowTitle(), "Status");
    for (const char* name : {"HiddenText", "Text1", "Picture1", "CmdCancel", "GageLabel", "ProgressLabel"})
        EXPECT_NE(progress.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(windows().text(Form::Progress, Control::ProgressLabel), "Progress");
    EXPECT_EQ(windows().text(Form::Progress, Control::CmdCancel), "Cancel");
    // Loading a window to read its controls must not show it.
    EXPECT_FALSE(windows().isShown(Form::Progress));  // loading shows nothing
}

TEST_F(WindowsTest, ShowMessageFillsTheTextBoxKeepingLineBreaks) {
    server::ShowMessage(windows(), "first\r\n", "Title A", false);
    server::ShowMessage(windows(), "second", "Title B", false);
    // ShowMessage appends to the existing text. The stored text keeps "\r\n", while the widget
    // shows a plain "\n".
    EXPECT_EQ(windows().text(Form::Message, Control::Text1), "first\r\nsecond");
    EXPECT_EQ(widget<QPlainTextEdit>(Form::Message, Control::Text1)->toPlainText(), "first\nsecond");
    EXPECT_EQ(windows().window(Form::Message).windowTitle(), "Title B");
    EXPECT_TRUE(windows().isVisible(Form::Message, Control::CommandClose));
    EXPECT_TRUE(windows().isVisible(Form::Message, Control::Text1));
    // ShowMessage fills and loads the window but leaves a hidden one hidden.
    EXPECT_FALSE(windows().isShown(Form::Message));  // ShowMessage does not show a hidden window
}

TEST_F(WindowsTest, ClosingTheMessageWindowStartsItAfresh) {
    server::ShowMessage(windows(), "old text", "T", false);
    windows().show(Form::Message);
    QPushButton* close = widget<QPushButton>(Form::Message, Control::CommandClose);
    QTest::mouseClick(close, Qt::LeftButton);
    // Clicking Close must unload the window. settle then lets its deferred deletion run before it
    // is reused.
    EXPECT_FALSE(windows().isLoaded(Form::Message));
    settle();

    server::ShowMessage(windows(), "new text", "T", false);
    // The next ShowMessage gets a freshly loaded window holding only the new text.
    EXPECT_EQ(windows().text(Form::Message, Control::Text1), "new text");
    EXPECT_EQ(widget<QPlainTextEdit>(Form::Message, Control::Text1)->toPlainText(), "new text");
    EXPECT_FALSE(windows().isShown(Form::Message));
}

TEST_F(WindowsTest, ClosingFromTheTitleBarAlsoUnloads) {
    windows().show(Form::Progress);
    windows().setText(Form::Progress, Control::GageLabel, "50 %");
    windows().window(Form::Progress).close();
    EXPECT_FALSE(windows().isLoaded(Form::Progress));
    settle();
    // After unload and deletion, the gauge text set before the close is gone.
    EXPECT_EQ(windows().text(Form::Progress, Control::GageLabel), "");
}

TEST_F(WindowsTest, CancelSetsTheApartmentsCancelFlagAndNothingElse) {
    windows().show(Form::Progress);
    windows().setCaption(Form::Progress, "Data Conversion Progress");
    QTest::mouseClick(widget<QPushButton>(Form::Progress, Control::CmdCancel), Qt::LeftButton);
    // Cancel only raises the apartment's flag. The window stays loaded and shown with its caption
    // unchanged.
    EXPECT_TRUE(apartment.UserCancelFlag);
    EXPECT_TRUE(windows().isLoaded(Form::Progress));
    EXPECT_TRUE(windows().isShown(Form::Progress));
    EXPECT_EQ(windows().caption(Form::Progress), "Data Conversion Progress");
}

TEST_F(WindowsTest, TextsAreShownAsTheyStandNotAsMarkup) {
    windows().setText(Form::Message, Control::MsgText, "<b>bold</b>");
    // Markup must be shown as literal text, not rendered.
    EXPECT_EQ(widget<QLabel>(Form::Message, Control::MsgText)->textFormat(), Qt::PlainText);
    windows().setCaption(Form::Message, "Saved [*] 100%");
    // The caption reads back exactly as set, including "[*]", which Qt window titles otherwise
    // treat as a placeholder, and the "%".
    EXPECT_EQ(windows().caption(Form::Message), "Saved [*] 100%");
}

TEST_F(WindowsTest, ControlVisibilityIsTheControlsOwnWhileTheWindowIsHidden) {
    EXPECT_FALSE(windows().isVisible(Form::Message, Control::CommandClose));
    windows().setVisible(Form::Message, Control::CommandClose, true);
    EXPECT_FALSE(windows().isShown(Form::Message));
    // While the window is hidden, a control reports its own visibility flag rather than Qt's
    // isVisible, which needs a shown parent.
    EXPECT_TRUE(windows().isVisible(Form::Message, Control::CommandClose));
    // Controls the window does not have read as empty and hidden.
    windows().setText(Form::Message, Control::CmdCancel, "x");
    // Text set on a control the Message window lacks is dropped, and reading it gives empty and
    // hidden.
    EXPECT_EQ(windows().text(Form::Message, Control::CmdCancel), "");
    EXPECT_FALSE(windows().isVisible(Form::Message, Control::CmdCancel));
}

TEST_F(WindowsTest, SetStateNormalRestoresWithoutShowing) {
    windows().window(Form::Message).setWindowState(Qt::WindowMinimized);
    windows().setStateNormal(Form::Message);
    // Only the minimized and maximized bits are tested, so other state flags don't matter here.
    EXPECT_EQ(windows().window(Form::Message).windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), 0);
    EXPECT_FALSE(windows().isShown(Form::Message));
}

TEST_F(WindowsTest, HeadlessMessageBoxesAreLoggedAndAnswerTheDefault) {
    ASSERT_TRUE(isHeadless());
    // The handler must be a captureless lambda to convert to QtMessageHandler, so it collects into
    // a static list that is cleared here for each run.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == "mnemora.messagebox") logged.append(text);
        });
    const ui::Answer first = windows().messageBox({"Can't Continue", "KDS Internal Error: 666-G1", ui::Buttons::Ok,
                                                   ui::Icon::Exclamation});
    const ui::Answer second = windows().messageBox(
        {"Error: Requested File Already Exists", "Add", ui::Buttons::OkCancel, ui::Icon::Exclamation, 1});
    // The previous handler is restored before any ASSERT can end the test early.
    qInstallMessageHandler(previous);

    EXPECT_EQ(first, ui::Answer::Ok);
    EXPECT_EQ(second, ui::Answer::Cancel);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains("KDS Internal Error: 666-G1"));
    EXPECT_TRUE(logged[0].contains("Can't Continue"));
}

TEST_F(WindowsTest, UnloadingTheActiveWindowLeavesTheOtherOne) {
    windows().show(Form::Message);
    windows().show(Form::Progress);
    QWidget& progress = windows().window(Form::Progress);
    progress.activateWindow();
    QApplication::setActiveWindow(&progress);
    // unloadActive works on whichever window Qt reports active, so the test waits until Progress
    // really is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&progress));
    windows().unloadActive();
    EXPECT_FALSE(windows().isLoaded(Form::Progress));
    EXPECT_TRUE(windows().isLoaded(Form::Message));
    // Lets the unloaded window be deleted while the application still runs.
    settle();
}

}  // namespace
}  // namespace mnemora::forms
