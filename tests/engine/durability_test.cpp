// A database told to relax its durability commits with synchronous=NORMAL on its own
// connection only; every database starts with full durability.
#include "engine_fixture.h"

namespace mnemora::engine::testing {
namespace {

using DatabaseDurability = EngineFixture;

TEST_F(DatabaseDurability, RelaxedDurabilityIsKeptPerOpenDatabase) {
    auto full = db_->durability();
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, Durability::Full);
    ASSERT_TRUE(db_->setDurability(Durability::Relaxed));
    EXPECT_EQ(db_->durability().value(), Durability::Relaxed);
    auto other = workspace_->openDatabase(poolPath_);
    ASSERT_TRUE(other);
    EXPECT_EQ((*other)->durability().value(), Durability::Full) << "another opener keeps full durability";
    auto objects = openTable(QStringLiteral("Objects"));
    addObject(*objects, QStringLiteral("written relaxed"));
    ASSERT_TRUE(db_->setDurability(Durability::Full));
    EXPECT_EQ(db_->durability().value(), Durability::Full);
}

}  // namespace
}  // namespace mnemora::engine::testing
