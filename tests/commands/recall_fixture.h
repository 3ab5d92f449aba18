// RECALL over a small catalogue: the registry (pool 0) and ONE.MEM and TWO.MEM (pools 1 and
// 2), both open, with helpers that store objects straight into a pool and an environment
// that records the RecallStatus events and yields it is given.
#pragma once

#include "commands/recall.h"
#include "tests/pools/catalogue_fixture.h"

#include <functional>
#include <utility>
#include <vector>

namespace mnemora::testing {

class RecallFixture : public CatalogueFixture {
protected:
    using Properties = std::vector<std::pair<QString, QString>>;
    using Rows = std::vector<std::pair<QString, QString>>;

    void SetUp() override {
        CatalogueFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(open(1).Name.isEmpty());
        ASSERT_TRUE(open(2).Name.isEmpty());
    }

    // Stores an object with its properties in pool `index`; returns its identifier.
    std::int32_t storeObject(int index, const QString& name, const Properties& properties = {}) {
        EXPECT_EQ(switchTo(index), QStringLiteral("OK"));
        auto& objects = *pools_.ObjectsRS;
        EXPECT_TRUE(objects.addNew());
        EXPECT_TRUE(objects.setValue(QStringLiteral("Name"), name));
        EXPECT_TRUE(objects.setValue(QStringLiteral("Type"), QStringLiteral("Thing")));
        EXPECT_TRUE(objects.update());
        const auto id = std::int32_t(objects.lastModified().rowId);
        auto& props = *pools_.PropsRS;
        for (const auto& [property, value] : properties) {
            EXPECT_TRUE(props.addNew());
            EXPECT_TRUE(props.setValue(QStringLiteral("ObjectID"), id));
            EXPECT_TRUE(props.setValue(QStringLiteral("Property"), property));
            EXPECT_TRUE(props.setValue(QStringLiteral("ValueAlpha"), value));
            EXPECT_TRUE(props.update());
        }
        return id;
    }

    // Runs RECALL with pool `current` current; MNP1 and MNP2 as RECALL left them stay in
    // mnp1_ and mnp2_.
    store::Gadget recall(const QString& request, const QString& source = {}, int current = 1) {
        EXPECT_EQ(switchTo(current), QStringLiteral("OK"));
        mnp1_ = request;
        mnp2_ = source;
        store::Session s = session();
        commands::RecallEnvironment env{recallScope_, developmentMode_, userCancelFlag_, {}, {}};
        if (listening_) {
            env.recallStatus = [this](std::int32_t done, std::int32_t toDo, bool& cancel) {
                statusEvents_.push_back({done, toDo});
                if (cancelAtEvent_ > 0 && int(statusEvents_.size()) == cancelAtEvent_) cancel = true;
            };
        }
        env.yield = [this] {
            ++yields_;
            if (onYield_) onYield_();
        };
        return commands::Recall(s, env, mnp1_, mnp2_);
    }

    // Entries 1..TotalProperties as (name, value).
    static Rows rowsOf(const store::Gadget& g) {
        Rows rows;
        for (int i = 1; i <= g.TotalProperties; ++i) {
            const QString* name = g.Propity.at(i);
            const QString* value = g.ValueAlpha.at(i);
            rows.emplace_back(name ? *name : QStringLiteral("<missing>"), value ? *value : QStringLiteral("<missing>"));
        }
        return rows;
    }
    // The entries whose name starts with `prefix`, in order.
    static Rows rowsNamed(const store::Gadget& g, const QString& prefix) {
        Rows rows;
        for (const auto& row : rowsOf(g)) {
            if (row.first.startsWith(prefix)) rows.push_back(row);
        }
        return rows;
    }

    int errorsLabelled(const QString& label) const {
        int n = 0;
        for (const Entry& e : context_.errors) n += e.label == label;
        return n;
    }

    QString mnp1_;
    QString mnp2_;
    std::int32_t recallScope_ = 0;
    bool developmentMode_ = false;
    bool userCancelFlag_ = false;
    bool listening_ = false;  // whether a RecallStatus sink is advised
    int cancelAtEvent_ = 0;   // the event (from 1) whose handler sets Cancel; 0: none
    std::vector<std::pair<std::int32_t, std::int32_t>> statusEvents_;
    int yields_ = 0;
    std::function<void()> onYield_;
};

inline void PrintTo(const std::pair<QString, QString>& row, std::ostream* out) {
    *out << '{' << row.first.toStdString() << " = " << row.second.toStdString() << '}';
}

}  // namespace mnemora::testing
