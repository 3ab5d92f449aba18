// The commands tests' catalogue (registry, ONE.MEM and TWO.MEM in a temporary drive root,
// a few stored objects) as a long-lived sandbox for fuzz targets. Drive Z: is unmapped so
// that no path a fuzzer writes can reach outside the sandbox; the sandbox is rebuilt from
// scratch now and then so that the pools stay small and each input stays fast.
#pragma once

#include "commands/forget.h"
#include "commands/forget_by_id.h"
#include "commands/memorize.h"
#include "commands/recall_by_id.h"
#include "tests/commands/recall_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace mnemora::fuzzing {

class CommandSandbox final : public testing::RecallFixture {
public:
    void TestBody() override {}

    // A ready sandbox, or abort: a broken sandbox would only hide findings.
    static std::unique_ptr<CommandSandbox> create() {
        auto sandbox = std::make_unique<CommandSandbox>();
        sandbox->build();
        if (sandbox->HasFatalFailure()) {
            std::fprintf(stderr, "command sandbox: setup failed\n");
            std::abort();
        }
        return sandbox;
    }

    store::Gadget recall(QString& mnp1, QString& mnp2, bool developmentMode) {
        developmentMode_ = developmentMode;
        store::Gadget result = RecallFixture::recall(mnp1, mnp2);
        mnp1 = mnp1_;
        mnp2 = mnp2_;
        return result;
    }

    store::Gadget memorize(store::Gadget& gadget, QString& clause) {
        store::Session s = session();
        return commands::Memorize(s, gadget, clause);
    }

    store::Gadget recallById(std::int32_t id, QString& clause) {
        store::Session s = session();
        return commands::RecallByID(s, id, clause);
    }

    store::Gadget forgetById(std::int32_t id, QString& clause) {
        store::Session s = session();
        return commands::ForgetByID(s, id, clause);
    }

    store::Gadget forget(QString& mnp1, QString& mnp2) {
        store::Session s = session();
        commands::RecallEnvironment recallEnv{recallScope_, developmentMode_, userCancelFlag_, {}, {}};
        commands::ForgetEnvironment env{recallEnv, [] {}, [](store::Gadget& g) -> Result<store::Gadget> { return g; },
                                        [](store::Gadget& g) -> Result<store::Gadget> { return g; }};
        return commands::Forget(s, env, mnp1, mnp2);
    }

    // Errors and trace entries pile up in the recording context; a long run keeps them short.
    void clearRecords() {
        context_.errors.clear();
        context_.traces.clear();
        context_.messages.clear();
    }

private:
    void build() {
        SetUp();
        if (HasFatalFailure()) return;
        QProcessEnvironment env;
        env.insert(QStringLiteral("MNEMORA_ROOT"), root_.path());
        env.insert(QStringLiteral("HOME"), root_.path());
        env.insert(QStringLiteral("MNEMORA_DRIVE_Z"), QString());
        host_ = std::make_unique<host::HostContext>(env);
        createEmptyTemplate();
        storeObject(1, QStringLiteral("Widget"), {{QStringLiteral("Color"), QStringLiteral("Blue")},
                                                  {QStringLiteral("Size"), QStringLiteral("12")}});
        storeObject(1, QStringLiteral("Gadget"), {{QStringLiteral("Color"), QStringLiteral("Red")}});
        storeObject(2, QStringLiteral("Widget"), {{QStringLiteral("Shape"), QStringLiteral("Round")}});
    }
};

}  // namespace mnemora::fuzzing
