// Attaching applications and naming the operating system.
#include "pools/app_attach.h"
#include "pools/detect_os.h"
#include "tests/pools/catalogue_fixture.h"

#include <map>

namespace mnemora::testing {
namespace {

// The registry as RECALL and MEMORIZE see it from AppAttach: records kept by Name, each
// stored one given an identifier once.
class RegistryDouble final : public store::Recaller, public store::Memorizer {
public:
    // Logs the source and answers the record stored under that exact key; an unknown key yields a
    // record named "NOT FOUND" rather than a failure, so a miss shows only in the name.
    Result<store::Gadget> Recall(QString& request, QString& source) override {
        sources.push_back(source);
        auto found = stored.find(request);
        if (found == stored.end()) {
            store::Gadget none;
            none.Name = QStringLiteral("NOT FOUND");
            return none;
        }
        return found->second;
    }
    // Logs the target and stores a copy keyed by Name, so a later record with the same Name
    // replaces the earlier one. Only a record still at 0 gets an identifier: the first is 500, the
    // next 501.
    Result<store::Gadget> Memorize(store::Gadget& gadget, QString& target) override {
        targets.push_back(target);
        store::Gadget copy = gadget;
        if (copy.ObjectID == 0) copy.ObjectID = nextId++;
        stored[copy.Name] = copy;
        return copy;
    }
    std::map<QString, store::Gadget> stored;
    std::vector<QString> sources;
    std::vector<QString> targets;
    // Identifiers start at 500, so the first attach in a test is expected to come back with
    // ObjectID 500.
    std::int32_t nextId = 500;
};

class AppAttachTest : public CatalogueFixture, public ::testing::WithParamInterface<bool> {
protected:
    // Each test runs twice, once per backend, chosen by the bool parameter that the instantiation
    // at the end names.
    bool onDatabase() const override { return GetParam(); }

protected:
    // Points both recall and memorize at the one registry double, so what one attach stores, the
    // next attach can recall.
    store::Gadget attach(store::Gadget application) {
        store::Session s = session();
        s.recaller = &registry_;
        s.memorizer = &registry_;
        return pools::AppAttach(s, application);
    }
    // An empty appName leaves the record without an AppName property, so such records can only be
    // told apart by Name.
    store::Gadget application(const QString& name, const QString& appName = {}) {
        store::Gadget record;
        record.Name = name;
        record.Type = QStringLiteral("AppGadget");
        if (!appName.isEmpty()) set(record, "AppName", appName);
        return record;
    }
    RegistryDouble registry_;
};

TEST_P(AppAttachTest, SecondAttachKeepsOneEntryAndTheFirstRegistration) {
    const store::Gadget first = attach(application(QStringLiteral("Writer")));
    EXPECT_EQ(first.ObjectID, 500);
    const QString registered = get(first, "Registered Date");
    EXPECT_NE(registered, QStringLiteral("NOT FOUND"));
    EXPECT_TRUE(get(first, "Status ").startsWith(QStringLiteral("Recognized @ ")));

    // Moving the clock before the second attach would make a rewritten registration date differ,
    // so equal dates show the first registration was kept.
    context_.fakeClock.setNow(QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
    const store::Gadget second = attach(application(QStringLiteral("Writer")));
    EXPECT_EQ(tables_.AppGadgetsCNTR(), 1);
    EXPECT_EQ(tables_.AppGadgetsPTR, 1);
    EXPECT_EQ(second.ObjectID, 500);
    EXPECT_EQ(get(second, "Registered Date"), registered);
    EXPECT_EQ(registry_.stored.size(), 1u);
    // Both calls name the registry file with a prefix: "From" for recalling, "IN" for storing.
    EXPECT_EQ(registry_.sources.back(), QStringLiteral("From ") + kRegistry);
    EXPECT_EQ(registry_.targets.back(), QStringLiteral("IN ") + kRegistry);
    EXPECT_TRUE(context_.errors.isEmpty());
}

// Four attaches of two applications give two entries. The pointer is expected back on Writer's
// entry, 1, because the last attach repeats Writer.
TEST_P(AppAttachTest, ApplicationsAreToldApartByAppNameOrElseTheirName) {
    attach(application(QStringLiteral("Writer")));
    attach(application(QStringLiteral("Sheet v2"), QStringLiteral("SHEET")));
    attach(application(QStringLiteral("Sheet v2"), QStringLiteral("SHEET")));
    attach(application(QStringLiteral("Writer")));
    EXPECT_EQ(tables_.AppGadgetsCNTR(), 2);
    EXPECT_EQ(tables_.AppGadgetsPTR, 1);
    EXPECT_EQ(tables_.AppGadgets.at(2)->Name, QStringLiteral("Sheet v2"));
    // The registry keeps the second application under its Name "Sheet v2", not its AppName, since
    // the double keys by Name.
    EXPECT_TRUE(registry_.stored.count(QStringLiteral("Sheet v2")));
}

TEST_P(AppAttachTest, AttachesThroughTheRegistryAndLeavesTheCurrentPoolCurrent) {
    open(1);
    ASSERT_EQ(switchTo(1), QStringLiteral("OK"));
    attach(application(QStringLiteral("Writer")));
    expectCurrent(1);
}

// With no memorizer the attach still returns the record and keeps its catalogue entry, but two
// errors are logged, the first labelled as trapped in AppAttach.
TEST_P(AppAttachTest, WithoutTheMemoryCommandsTheFailureIsLoggedAndTheEntryKept) {
    store::Session s = session();
    s.memorizer = nullptr;
    store::Gadget record = application(QStringLiteral("Writer"));
    const store::Gadget result = pools::AppAttach(s, record);
    EXPECT_EQ(result.Name, QStringLiteral("Writer"));
    ASSERT_EQ(context_.errors.size(), 2);
    EXPECT_EQ(context_.errors[0].label, QStringLiteral("AppAttach Trapped Error"));
    EXPECT_EQ(tables_.AppGadgetsCNTR(), 1);
}

// Platform codes 1 and 2 get a name with version and build. Codes 0 and 3 and the Linux code
// answer "Unidentified" and leave the record without a name or a Build property.
TEST_P(AppAttachTest, DetectOSNamesOnlyTheTwoKnownPlatforms) {
    struct Case {
        int code;
        const char* expected;
    } cases[] = {
        {1, "Windows 95, ver. 4.10(2222)"},
        {2, "Windows NT, ver. 4.10(2222)"},
        {0, "Unidentified"},
        {3, "Unidentified"},
        {host::kPlatformLinux, "Unidentified"},
    };
    for (const Case& c : cases) {
        // After the platform code come 4, 10 and 2222, which the expected names show as "ver.
        // 4.10(2222)".
        host_->setSystemInfoOverride(host::SystemInfo{c.code, 4, 10, 2222});
        store::Gadget os;
        EXPECT_EQ(pools::DetectOS(*host_, os, context_), QString::fromLatin1(c.expected)) << c.code;
        const bool named = c.code == 1 || c.code == 2;
        EXPECT_EQ(get(os, "Build"), named ? QStringLiteral("2222") : QStringLiteral("NOT FOUND")) << c.code;
        EXPECT_EQ(os.Name, named ? QStringLiteral("Operating System Definition") : QString()) << c.code;
    }
    // Clearing the override makes DetectOS read the host's own information, which the test also
    // expects to be unidentified.
    host_->setSystemInfoOverride(std::nullopt);
    store::Gadget os;
    EXPECT_EQ(pools::DetectOS(*host_, os, context_), QStringLiteral("Unidentified"));
}

// Names each instance "Database" or "Files" after the bool parameter.
INSTANTIATE_TEST_SUITE_P(EachBackend, AppAttachTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Database" : "Files"); });

}  // namespace
}  // namespace mnemora::testing
