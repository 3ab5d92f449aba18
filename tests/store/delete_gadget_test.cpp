/*
 * Checks DeleteGadget on both backends the fixture offers, pool files and a database drive. Each
 * test writes gadgets through the fixture, deletes through a writer session, and then inspects two
 * things: what a second workspace sees committed, and what the recording context logged. A deleted
 * object must take its property rows with it and leave a sibling's rows alone. A missing id, or a
 * pool that another workspace holds locked, must leave the stored rows as they were.
 */
#include "store/delete_gadget.h"

#include "engine/errors.h"
#include "store/read_gadget_by_id.h"
#include "tests/store/gadget_store_fixture.h"

#include <gtest/gtest.h>

namespace mnemora::store {
namespace {

using testing::Entry;

class DeleteGadgetTest : public testing::GadgetStoreFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The suite parameter picks the backend, and backendName names the two instantiations
    // "Database" and "Files".
    bool onDatabase() const override { return GetParam(); }

protected:
    QString remove(std::int32_t id) {
        Session session = writerSession();
        return DeleteGadget(session, id);
    }
};

TEST_P(DeleteGadgetTest, ExistingObjectGoesWithItsPropertiesAndCannotBeReadAgain) {
    Gadget lamp = gadget("Lamp", {{"Colour", "red"}, {"Watts", "60"}});
    Gadget chair = gadget("Chair", {{"Legs", "4"}});
    ASSERT_EQ(write(lamp), "OK");
    ASSERT_EQ(write(chair), "OK");

    EXPECT_EQ(remove(lamp.ObjectID), "OK");

    // After the delete, the objects recordset must be back on its primary key index.
    EXPECT_EQ(pools_.ObjectsRS->index(), "PrimaryKey");
    EXPECT_TRUE(context_.errors.isEmpty());
    EXPECT_EQ(committedObject(1, lamp.ObjectID), QStringList{});
    EXPECT_EQ(committedProps(1, lamp.ObjectID).size(), 0) << "no orphaned property rows";
    EXPECT_EQ(committedProps(1, chair.ObjectID).size(), 1);
    // Once the row is gone, reading the deleted id gives the not-found message rather than a stale
    // record.
    Session session = writerSession();
    EXPECT_EQ(ReadGadgetByID(session, lamp.ObjectID),
              "ERROR: Object read failed to locate the object #: " + QString::number(lamp.ObjectID));
}

TEST_P(DeleteGadgetTest, MissingOrUndeletableObjectIsNotReportedAsDeleted) {
    Gadget lamp = gadget("Lamp", {{"Colour", "red"}});
    ASSERT_EQ(write(lamp), "OK");

    // An id one past the only stored object has no row, so the result is a plain "NOT FOUND" and
    // nothing is logged.
    EXPECT_EQ(remove(lamp.ObjectID + 1), "NOT FOUND");
    EXPECT_TRUE(context_.errors.isEmpty());

    // PoolLock opens pool one in another workspace and adds a Methods row inside an open
    // transaction, so this delete meets the engine's lock error; release rolls that transaction
    // back.
    PoolLock other(*engine_, kPoolOne);
    const QString locked = engine::errors::locked().description;
    EXPECT_EQ(remove(lamp.ObjectID), "Error Deleting Object: " + locked);
    other.release();

    // The failure is logged under its trapped label, while the observer still sees the lamp and
    // its single property row.
    EXPECT_TRUE(context_.errors.contains(Entry{"DeleteGadget Trapped Error", "Error: " + locked}));
    EXPECT_EQ(committedObject(1, lamp.ObjectID).value(0), "Lamp");
    EXPECT_EQ(committedCount(1, "Props"), 1);
}

INSTANTIATE_TEST_SUITE_P(EachBackend, DeleteGadgetTest, ::testing::Bool(), testing::GadgetStoreFixture::backendName);

}  // namespace
}  // namespace mnemora::store
