/*
 * Tests MnemGadget, the per-instance core built over a shared ApartmentState: its creation, the
 * trace and error logs it keeps as keyed gadget properties, the DEBUG sub-commands, development
 * mode, trace saving, termination and window handling. Test doubles record every memorize and
 * recall call and return answers the test sets. A fixed clock and US English dates make every
 * timestamp read kNowText and every key start "[45296.12]". The core is built lazily by core(), so
 * a test can change the apartment before creation.
 */
#include "server/mnem_gadget.h"

#include "engine/errors.h"
#include "server/shared_utilities.h"
#include "store/property_ops.h"
#include "tests/server/fake_windows.h"
#include "tests/store/test_doubles.h"

#include <gtest/gtest.h>

#include <functional>

namespace mnemora::server {
namespace {

using store::Gadget;
using testing::FakeClock;
using testing::FakeWindows;

const QString kNowText = QStringLiteral("12/13/24 12:34:56 PM");
const QString kKey1 = QStringLiteral("[45296.12] (1) ");
const QString kKey2 = QStringLiteral("[45296.12] (2) ");

// Indexes are one-based. An empty slot gives "<missing>", so a comparison fails readably instead
// of dereferencing null.
QString nameAt(const Gadget& g, int i) { return g.Propity.at(i) ? *g.Propity.at(i) : QStringLiteral("<missing>"); }
QString valueAt(const Gadget& g, int i) { return g.ValueAlpha.at(i) ? *g.ValueAlpha.at(i) : QStringLiteral("<missing>"); }

class MemorizerDouble final : public store::Memorizer {
public:
    // Records the gadget and target before returning, so a test can inspect what was handed over
    // even when the set failure is returned.
    Result<Gadget> Memorize(Gadget& gadget, QString& target) override {
        stored.append(gadget);
        targets.append(target);
        if (failure) return *failure;
        return gadget;
    }
    QList<Gadget> stored;
    QList<QString> targets;
    std::optional<Error> failure;
};

class RecallerDouble final : public store::Recaller {
public:
    // Logs each request joined to its source with '|' and returns whatever answer the test set, a
    // blank Gadget by default.
    Result<Gadget> Recall(QString& request, QString& source) override {
        requests.append(request + u'|' + source);
        return answer;
    }
    QList<QString> requests;
    Result<Gadget> answer = Gadget();
};

// One apartment with a fixed clock, US English dates and fake windows, and its first instance.
class CoreTest : public ::testing::Test {
protected:
    // The application folder set here is the base of the Trace.QXB target CheckTrace uses.
    CoreTest() {
        apartment.clock = clock;
        apartment.timeText = store::TimeText(QLocale(QLocale::English, QLocale::UnitedStates));
        apartment.windows = windows;
        apartment.applicationFolder = QStringLiteral("C:\\Program Files\\Mnemora");
    }

    // Creating the core zeroes the apartment's table pointers and notes Class Init, so anything
    // set on the apartment must come before the first call.
    MnemGadget& core() {
        if (!core_) core_ = std::make_unique<MnemGadget>(apartment);
        return *core_;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    ApartmentState apartment;

private:
    std::unique_ptr<MnemGadget> core_;
};

TEST_F(CoreTest, CreationResetsPointersSetsConstantsAndNotesClassInit) {
    // Set before creation to show that creating the core zeroes them.
    apartment.Tables.DBGadgetsPTR = 4;
    apartment.Tables.AppGadgetsPTR = 2;
    InstanceState& s = core().state();

    EXPECT_TRUE(s.InstanceInitialised);
    EXPECT_EQ(apartment.Tables.DBGadgetsPTR, 0);
    EXPECT_EQ(apartment.Tables.AppGadgetsPTR, 0);
    EXPECT_EQ(s.Pools.OpenDBs.upperBound(), 0);
    EXPECT_EQ(s.Pools.OpenRS.upperBound(), 0);
    EXPECT_EQ(apartment.Constants.CRLF, "\r\n");
    EXPECT_EQ(apartment.Constants.Quote, "\"");
    EXPECT_EQ(apartment.Constants.Apostrophe, "'");
    EXPECT_EQ(apartment.Records.BlankObject.Name, "BlankObject");
    EXPECT_EQ(apartment.Records.BlankObject.Type, "BlankObject");
    EXPECT_EQ(apartment.Records.BlankObject.Container, "BlankObject");

    EXPECT_EQ(s.StatusGadget.TotalProperties, 1);
    EXPECT_EQ(store::GetMemoryProperty(s.StatusGadget, "Class Init", core()), kNowText);
    EXPECT_EQ(s.TraceLog.TotalProperties, 0);  // creation records nothing else

    core().ClassInitialize();  // only once per instance
    EXPECT_EQ(s.StatusGadget.TotalProperties, 1);
}

TEST_F(CoreTest, EntriesAreKeyedPropertiesOfTheirLog) {
    core().state().TraceOn = true;
    core().traceEntry("Wakeup Time", "1.5");
    core().errorEntry("InitQXB Trapped Error", "Error: Overflow");

    const Gadget& trace = core().state().TraceLog;
    ASSERT_EQ(trace.TotalProperties, 1);
    EXPECT_EQ(nameAt(trace, 1), kKey1 + "Wakeup Time");
    EXPECT_EQ(valueAt(trace, 1), "1.5");
    EXPECT_EQ(*trace.ValueNum.at(1), 1.5);
    EXPECT_EQ(*trace.Caption.at(1), "None");
    EXPECT_EQ(*trace.PropType.at(1), 99);
    const Gadget& errors = core().state().ErrorLog;
    ASSERT_EQ(errors.TotalProperties, 1);
    EXPECT_EQ(nameAt(errors, 1), kKey1 + "InitQXB Trapped Error");
}

// With tracing off, each entry reuses the last trace key, key 1, so a repeated label overwrites
// its property: Start and Step stay two properties, Step holding "second". The error counter stays
// at 0, and even "last error" answers with the trace key.
TEST_F(CoreTest, WithTracingOffEntriesOverwriteByLabelUnderTheLastTraceKey) {
    core().state().TraceOn = true;
    core().traceEntry("Start", "a");
    EXPECT_TRUE(core().DebugQXB("TRACE OFF").Name.isEmpty());

    core().traceEntry("Step", "first");
    core().traceEntry("Step", "second");
    core().errorEntry("Oops", "bad");

    const Gadget& trace = core().state().TraceLog;
    ASSERT_EQ(trace.TotalProperties, 2);
    EXPECT_EQ(nameAt(trace, 2), kKey1 + "Step");
    EXPECT_EQ(valueAt(trace, 2), "second");
    EXPECT_EQ(nameAt(core().state().ErrorLog, 1), kKey1 + "Oops");
    EXPECT_EQ(core().NextLogKey("last error").valueOr({}), kKey1);
    EXPECT_EQ(core().state().ErrorCount, 0);
}

TEST_F(CoreTest, DebugSubCommandsMatchUpperCasedAndExactly) {
    InstanceState& s = core().state();
    s.TraceOn = true;
    core().traceEntry("T", "t");
    core().errorEntry("E", "e");

    struct Case {
        const char* command;
        std::function<Gadget()> expected;
    };
    // Sub-commands match after upper-casing only; a leading or trailing blank, an empty string or
    // an unknown word returns a blank Gadget.
    const Case cases[] = {
        {"ERRORS", [&] { return s.ErrorLog; }},
        {"errors", [&] { return s.ErrorLog; }},
        {" ERRORS", [] { return Gadget(); }},
        {"ERRORS ", [] { return Gadget(); }},
        {"Trace", [&] { return s.TraceLog; }},
        {"status", [&] { return s.StatusGadget; }},
        {"", [] { return Gadget(); }},
        {"HELP", [] { return Gadget(); }},
    };
    for (const Case& c : cases) EXPECT_EQ(core().DebugQXB(c.command), c.expected()) << c.command;

    EXPECT_EQ(core().DebugQXB("trace off"), Gadget());
    EXPECT_FALSE(s.TraceOn);
    EXPECT_EQ(core().DebugQXB("TRACE ON"), Gadget());
    EXPECT_TRUE(s.TraceOn);
}

// Clearing replaces a log with a blank object named with the clear time, but the counters keep
// going, so the next entries get key 2 rather than 1.
TEST_F(CoreTest, ClearingALogKeepsItsCounters) {
    InstanceState& s = core().state();
    s.TraceOn = true;
    core().errorEntry("E", "1");
    core().traceEntry("T", "1");

    EXPECT_EQ(core().DebugQXB("CLEAR ERRORS"), Gadget());
    EXPECT_EQ(core().DebugQXB("clear trace"), Gadget());
    Gadget errors = core().DebugQXB("ERRORS");
    EXPECT_EQ(errors.Name, "Errors Cleared " + kNowText);
    EXPECT_EQ(errors.Type, "BlankObject");
    EXPECT_EQ(errors.TotalProperties, 0);
    EXPECT_EQ(core().DebugQXB("TRACE").Name, "Trace Cleared " + kNowText);

    core().errorEntry("E", "2");
    core().traceEntry("T", "2");
    EXPECT_EQ(nameAt(s.ErrorLog, 1), kKey2 + "E");
    EXPECT_EQ(nameAt(s.TraceLog, 1), kKey2 + "T");
}

TEST_F(CoreTest, TheErrorLogKeepsItsNewestEntriesOnly) {
    // An instance that lives for months and fails now and then must not grow without end.
    for (int i = 1; i <= 5000; ++i) core().errorEntry("E", QString::number(i));
    const Gadget errors = core().DebugQXB("ERRORS");
    EXPECT_GE(errors.TotalProperties, 1000);
    EXPECT_LE(errors.TotalProperties, 1100);
    EXPECT_EQ(valueAt(errors, errors.TotalProperties), "5000");
    // The oldest kept entry follows on from those dropped: its key tells how many went.
    const int first = 5000 - errors.TotalProperties + 1;
    EXPECT_EQ(nameAt(errors, 1), QStringLiteral("[45296.12] (%1) E").arg(first));
    EXPECT_EQ(valueAt(errors, 1), QString::number(first));
}

TEST_F(CoreTest, DevelopmentModeNeedsTheMasterPassword) {
    auto recaller = std::make_shared<RecallerDouble>();
    core().setRecaller(recaller);
    core().state().RegistryFile = QStringLiteral("KDSREG.KDS");

    struct Case {
        const char* what;
        std::optional<QString> password;  // none: the gadget is missing
        bool recallFails;
        bool developmentMode;
    };
    // Only the exact password turns development mode on; a change of letter case, a trailing
    // blank, a missing Master Password property or a failed recall leaves it off. Each call
    // returns a blank Gadget.
    const Case cases[] = {
        {"right password", QStringLiteral("Brass Otter Duke"), false, true},
        {"wrong letter case", QStringLiteral("brass otter duke"), false, false},
        {"trailing blank", QStringLiteral("Brass Otter Duke "), false, false},
        {"no master gadget", std::nullopt, false, false},
        {"recall failed", QStringLiteral("Brass Otter Duke"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset between rows so a success cannot carry over into the next row's check.
        core().state().DevelopmentMode = false;
        Gadget master;
        if (c.password) {
            master.Name = QStringLiteral("Master Gadget");
            (void)store::SetMemoryProperty(master, "Master Password", *c.password, core());
        }
        recaller->answer = c.recallFails ? Result<Gadget>(engine::errors::objectNotSet()) : Result<Gadget>(master);
        EXPECT_EQ(core().DebugQXB("Development On"), Gadget());
        EXPECT_EQ(core().state().DevelopmentMode, c.developmentMode);
    }
    // The recall asks for the Master Gadget from the instance's RegistryFile, prefixed "from ".
    EXPECT_EQ(recaller->requests.first(), "Master Gadget|from KDSREG.KDS");

    core().state().DevelopmentMode = true;
    EXPECT_EQ(core().DebugQXB("DEVELOPMENT OFF"), Gadget());
    EXPECT_FALSE(core().state().DevelopmentMode);
}

// With no recaller set, DEVELOPMENT ON leaves development mode off.
TEST_F(CoreTest, DevelopmentOnWithoutRecallChangesNothing) {
    EXPECT_EQ(core().DebugQXB("DEVELOPMENT ON"), Gadget());
    EXPECT_FALSE(core().state().DevelopmentMode);
}

// Fills the trace with `n` entries.
void fillTrace(MnemGadget& core, int n) {
    // Tracing on makes each call add a property under a new key instead of overwriting.
    core.state().TraceOn = true;
    for (int i = 0; i < n; ++i) core.traceEntry(QStringLiteral("Step"), QString::number(i));
}

// At 63 entries CheckTrace does nothing. At 64 it hands the whole log to the memorizer as a Trace
// Record named with the save time, aimed at Trace.QXB in the application folder, then clears the
// trace while TraceCount stays at 64.
TEST_F(CoreTest, CheckTraceSavesAndClearsFromSixtyFourEntries) {
    auto memorizer = std::make_shared<MemorizerDouble>();
    core().setMemorizer(memorizer);

    fillTrace(core(), 63);
    core().CheckTrace();
    EXPECT_TRUE(memorizer->stored.isEmpty());
    EXPECT_EQ(core().state().TraceLog.TotalProperties, 63);

    fillTrace(core(), 1);
    core().CheckTrace();
    ASSERT_EQ(memorizer->stored.size(), 1);
    const Gadget& saved = memorizer->stored.first();
    EXPECT_EQ(saved.TotalProperties, 64);
    EXPECT_EQ(saved.Name, "Saved: " + kNowText);
    EXPECT_EQ(saved.Type, "Trace Record");
    EXPECT_EQ(memorizer->targets.first(), "IN C:\\Program Files\\Mnemora\\Trace.QXB")
        << "in capitals, so that the clause names the trace file and not the current pool";

    const Gadget& trace = core().state().TraceLog;
    EXPECT_EQ(trace.Name, "Trace Cleared " + kNowText);
    EXPECT_EQ(trace.TotalProperties, 0);
    EXPECT_EQ(core().state().TraceCount, 64);
    EXPECT_EQ(core().state().ErrorLog.TotalProperties, 0);
}

TEST_F(CoreTest, AFailedTraceSaveIsReportedAndStillClears) {
    auto memorizer = std::make_shared<MemorizerDouble>();
    memorizer->failure = Error{3044, QStringLiteral("Not a valid path.")};
    core().setMemorizer(memorizer);
    fillTrace(core(), 70);

    // The memorizer's failure becomes a "CheckTrace Trapped Error" entry and a Message window
    // captioned "Brain Clear Trace Error", and the trace is still cleared.
    core().CheckTrace();
    const Gadget& errors = core().state().ErrorLog;
    ASSERT_EQ(errors.TotalProperties, 1);
    EXPECT_TRUE(nameAt(errors, 1).endsWith("CheckTrace Trapped Error"));
    EXPECT_EQ(valueAt(errors, 1), "Error: Not a valid path.");
    const FakeWindows::Window& message = windows->windows.at(ui::Form::Message);
    EXPECT_EQ(message.caption, "Brain Clear Trace Error");
    EXPECT_EQ(message.texts.value(ui::Control::Text1), "Not a valid path.");
    EXPECT_EQ(core().state().TraceLog.TotalProperties, 0);
    EXPECT_TRUE(core().state().TraceLog.Name.startsWith("Trace Cleared "));
}

// A count of 5 with no arrays behind it and a negative count both leave the counts as they were
// after an entry call, without either call recursing into logging its own failure or crashing.
TEST_F(CoreTest, AMalformedLogDoesNotRecurseOrCrash) {
    InstanceState& s = core().state();
    s.TraceOn = true;
    s.TraceLog.TotalProperties = 5;  // a count with no arrays behind it
    s.ErrorLog.TotalProperties = -3;
    core().traceEntry("T", "x");
    core().errorEntry("E", "y");
    EXPECT_EQ(s.TraceLog.TotalProperties, 5);
    EXPECT_EQ(s.ErrorLog.TotalProperties, -3);
}

// The trace is filled by hand to 50,000 entries. TraceCount is 50,000, so the new entry takes key
// 50001 and must be found by its full name.
TEST_F(CoreTest, ALogOfTensOfThousandsOfEntriesStaysUsable) {
    InstanceState& s = core().state();
    constexpr int n = 50'000;
    for (auto* array : {&s.TraceLog.Propity, &s.TraceLog.Caption, &s.TraceLog.ValueAlpha, &s.TraceLog.PropSource})
        array->redim(n);
    s.TraceLog.ValueNum.redim(n);
    s.TraceLog.PropType.redim(n);
    for (int i = 1; i <= n; ++i) s.TraceLog.Propity.set(i, QStringLiteral("[1] (%1) Step").arg(i));
    s.TraceLog.TotalProperties = n;
    s.TraceCount = n;
    s.TraceOn = true;

    core().traceEntry("Last", "done");
    EXPECT_EQ(core().DebugQXB("TRACE").TotalProperties, n + 1);
    // kKey1.left(11) is "[45296.12] ", so the name looked up is "[45296.12] (50001) Last".
    EXPECT_EQ(store::GetMemoryProperty(s.TraceLog, kKey1.left(11) + "(50001) Last", core()), "done");
}

// A count of 2 with no arrays makes SetMemoryProperty return "Error" and leaves two entries in
// each log. The error value joins the message with the gadget, property and value names. After
// ClassTerminate sets the apartment's TerminationFlag, the same failure adds no entry.
TEST_F(CoreTest, SetPropertyFailuresAreRecordedInBothLogsUnlessTerminating) {
    core().state().TraceOn = true;
    Gadget malformed;
    malformed.Name = QStringLiteral("Client");
    malformed.TotalProperties = 2;
    EXPECT_EQ(store::SetMemoryProperty(malformed, "P", "v", core()), "Error");
    EXPECT_EQ(core().state().ErrorLog.TotalProperties, 2);
    EXPECT_EQ(valueAt(core().state().ErrorLog, 1), "Error: Subscript out of rangeClient/P/v");
    EXPECT_EQ(core().state().TraceLog.TotalProperties, 2);

    core().ClassTerminate();
    EXPECT_TRUE(apartment.TerminationFlag);
    EXPECT_EQ(store::SetMemoryProperty(malformed, "P", "v", core()), "Error");
    EXPECT_EQ(core().state().ErrorLog.TotalProperties, 2);
}

// A second instance on the same apartment is enough: terminating it unloads the Progress window
// loaded there and sets the shared TerminationFlag.
TEST_F(CoreTest, TerminationUnloadsTheProgressWindow) {
    windows->load(ui::Form::Progress);
    MnemGadget second(apartment);
    second.ClassTerminate();
    EXPECT_FALSE(windows->isLoaded(ui::Form::Progress));
    EXPECT_TRUE(apartment.TerminationFlag);
}

// With no windows, showMessage shows nothing and messageBox returns the default button's answer:
// Yes for the request as built, No once defaultButton is 1.
TEST_F(CoreTest, WithoutWindowsMessagesAreDroppedAndBoxesAnswerTheirDefault) {
    apartment.windows.reset();
    core().showMessage("text", "title", false);
    ui::MessageBoxRequest request{QStringLiteral("Stop?"), QStringLiteral("t"), ui::Buttons::YesNo};
    EXPECT_EQ(core().messageBox(request), ui::Answer::Yes);
    request.defaultButton = 1;
    EXPECT_EQ(core().messageBox(request), ui::Answer::No);
}

}  // namespace
}  // namespace mnemora::server
