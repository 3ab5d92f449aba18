/*
 * Checks four helpers the server shares: Pause against a FakeClock, ResetPoolPointers on instance
 * and apartment state, and UnloadActiveForm and ShowMessage against FakeWindows. Each test builds
 * its own state and calls the helper once, or in a loop over a table of cases. It then reads the
 * fakes back, so no real clock or screen is involved.
 */
#include "server/shared_utilities.h"

#include "server/show_message.h"
#include "tests/server/fake_windows.h"
#include "tests/store/test_doubles.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace mnemora::server {
namespace {

using testing::FakeClock;
using testing::FakeWindows;
using ui::Control;
using ui::Form;

// Every test time falls on one fixed date, so only the time of day changes, and the Pause cases
// depend on how near that time is to midnight.
QDateTime at(QTime time) { return QDateTime(QDate(2024, 12, 13), time); }

// Each case gets a fresh FakeClock, and Pause must return false every time. The clock's slept
// total shows the wait. At noon, 0.2 s is slept in full. At 23:59:59.500, one second would end at
// 00:00:00.500 the next day, so nothing is slept. Negative and zero seconds also sleep nothing.
TEST(Pause, WaitsAboutTheGivenTimeUnlessItWouldCrossMidnight) {
    struct Case {
        QTime start;
        float seconds;
        double waited;  // what the clock was asked to sleep
    };
    const Case cases[] = {
        {QTime(12, 0), 0.2f, 0.2},
        {QTime(23, 59, 59, 500), 1.0f, 0.0},  // would end after midnight: returns at once
        {QTime(12, 0), -5.0f, 0.0},
        {QTime(12, 0), 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        FakeClock clock(at(c.start));
        EXPECT_FALSE(Pause(c.seconds, clock));
        // The start time is printed so that a failing row names its case. The 0.001 tolerance
        // absorbs the rounding when 0.2f is widened to double.
        EXPECT_NEAR(clock.slept, c.waited, 0.001) << c.start.toString().toStdString();
    }
}

// The pools are sized and the counters set to nonzero values first, so each expectation after the
// call proves a reset and not just a default.
TEST(ResetPoolPointers, LeavesSlotZeroOnlyAndCountersAtZero) {
    InstanceState instance;
    ApartmentState apartment;
    instance.Pools.OpenDBs.redim(5);
    instance.Pools.OpenDBCNTR = 5;
    instance.Pools.OpenDBPTR = 3;
    instance.Pools.OpenRS.redim(9);
    instance.Pools.OpenRSCNTR = 9;
    apartment.Tables.DBGadgetsPTR = 2;
    apartment.Tables.AppGadgetsPTR = 1;

    ResetPoolPointers(instance, apartment);
    // An upper bound of 0 means one slot is left at index 0, and it holds a null database pointer.
    EXPECT_EQ(instance.Pools.OpenDBs.upperBound(), 0);
    EXPECT_EQ(*instance.Pools.OpenDBs.at(0), nullptr);
    EXPECT_EQ(instance.Pools.OpenRS.upperBound(), 0);
    EXPECT_EQ(instance.Pools.OpenDBCNTR, 0);
    EXPECT_EQ(instance.Pools.OpenDBPTR, 0);
    EXPECT_EQ(apartment.Tables.DBGadgetsPTR, 0);
    EXPECT_EQ(apartment.Tables.AppGadgetsPTR, 0);
}

// Two forms are loaded and only the active one must go. The second call, with no window set at
// all, must simply return.
TEST(UnloadActiveForm, UnloadsTheActiveWindowOnly) {
    ApartmentState apartment;
    auto windows = std::make_shared<FakeWindows>();
    apartment.windows = windows;
    windows->load(Form::Message);
    windows->load(Form::Progress);
    windows->active = Form::Progress;
    UnloadActiveForm(apartment);
    EXPECT_TRUE(windows->isLoaded(Form::Message));
    EXPECT_FALSE(windows->isLoaded(Form::Progress));

    apartment.windows.reset();
    UnloadActiveForm(apartment);  // no windows: nothing to do
}

// The rows run in order on one FakeWindows, so each expected text builds on the rows before it.
// The clear flag or an empty message replaces the text; otherwise the message is appended as it
// is. Each call sets the caption, makes the text box and close button visible and puts the window
// in its normal state, but never shows it.
TEST(ShowMessage, AppendsUnderTheCaptionWithoutShowingTheWindow) {
    struct Call {
        const char* message;
        const char* title;
        bool clear;
        const char* textAfter;
    };
    const Call calls[] = {
        {"one\r\n", "T1", false, "one\r\n"},
        {"two", "T2", false, "one\r\ntwo"},  // no separator added
        {"three", "T3", true, "three"},
        {"", "T4", false, ""},  // an empty message empties the box
        {"four", "T5", false, "four"},
    };
    FakeWindows windows;
    for (const Call& c : calls) {
        ShowMessage(windows, c.message, c.title, c.clear);
        const FakeWindows::Window& w = windows.windows.at(Form::Message);
        EXPECT_EQ(w.texts.value(Control::Text1), c.textAfter) << c.message;
        EXPECT_EQ(w.caption, c.title);
        EXPECT_TRUE(w.visible.value(Control::Text1));
        EXPECT_TRUE(w.visible.value(Control::CommandClose));
        EXPECT_TRUE(w.stateNormal);
        EXPECT_FALSE(w.shown);
    }
}

// ShowMessage does not hide a window that is already on screen.
TEST(ShowMessage, AWindowLeftOnScreenStaysThere) {
    FakeWindows windows;
    windows.show(Form::Message);
    ShowMessage(windows, "x", "t", false);
    EXPECT_TRUE(windows.isShown(Form::Message));
}

}  // namespace
}  // namespace mnemora::server
