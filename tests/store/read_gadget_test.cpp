/*
 * Runs ReadGadgetByID and ReadGadgetByName on both backends through GadgetStoreFixture. Objects
 * are written with WriteMemGadget, read back into records_.WorkGadget, and compared field by
 * field. The tests fix which header fields load (not Tag) and that properties return in storage
 * order with arrays sized to the count. A missing id resets WorkGadget to BlankObject and logs the
 * failure. A NULL column is logged and skipped. By-name selection compares container and type
 * exactly. No read moves the caller's recordsets off their index or current row.
 */
#include "store/read_gadget_by_id.h"
#include "store/read_gadget_by_name.h"

#include "tests/store/gadget_store_fixture.h"

#include <gtest/gtest.h>

namespace mnemora::store {
namespace {

using testing::Entry;

class ReadGadgetTest : public testing::GadgetStoreFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }

protected:
    // Overrides Container and Type after the fixture's defaults, then writes and returns the
    // gadget as written, so its ObjectID addresses the stored row.
    Gadget stored(const QString& name, const QString& container, const QString& type, Properties properties) {
        Gadget g = gadget(name, properties);
        g.Container = container;
        g.Type = type;
        EXPECT_EQ(write(g), "OK");
        return g;
    }

    QString readById(std::int32_t id) {
        Session session = writerSession();
        return ReadGadgetByID(session, id);
    }

    QStringList names(const Gadget& g) {
        QStringList list;
        for (int i = 1; i <= g.TotalProperties; ++i) list << (g.Propity.at(i) ? *g.Propity.at(i) : "<missing>");
        return list;
    }

    // Counts logged errors whose label matches exactly.
    int trappedPairs(const char* label) {
        int n = 0;
        for (const Entry& e : context_.errors) n += e.label == QLatin1String(label);
        return n;
    }
};

TEST_P(ReadGadgetTest, ByIdLoadsHeaderAndPropertiesInTheOrderFirstStoredButNotTheTag) {
    Gadget g = stored("Lamp", "Hall", "Light", {{"Colour", "red"}, {"Watts", "60"}, {"IS", "light"}});
    g.Level = 7;
    // Colour is edited in memory and rewritten, and it must come back in its first position rather
    // than last.
    ASSERT_EQ(SetMemoryProperty(g, "Colour", "blue", context_), "OK");  // edited in place: keeps its place
    ASSERT_EQ(write(g), "OK");

    EXPECT_EQ(readById(g.ObjectID), "OK");

    const Gadget& read = records_.WorkGadget;
    EXPECT_EQ(read.ObjectID, g.ObjectID);
    EXPECT_EQ((QStringList{read.Name, read.Container, read.Type, read.GAppName}),
              (QStringList{"Lamp", "Hall", "Light", "TESTAPP"}));
    EXPECT_EQ(read.Level, 7);
    // Tag was written as "t" but reads back empty.
    EXPECT_EQ(read.Tag, "");
    EXPECT_EQ(read.TotalProperties, 3);
    EXPECT_EQ(names(read), (QStringList{"Colour", "Watts", "IS"}));
    EXPECT_EQ(*read.ValueAlpha.at(1), "blue");
    EXPECT_EQ(*read.ValueNum.at(2), 60);
    EXPECT_EQ(*read.PropSource.at(2), "None");
    EXPECT_EQ(*read.PropType.at(2), 99);
    // PropertyIDs increase in the order the properties were first stored.
    EXPECT_LT(*read.PropertyID.at(1), *read.PropertyID.at(2));
    for (const auto* array : {&read.Propity, &read.Caption, &read.ValueAlpha, &read.PropSource}) {
        EXPECT_EQ(array->upperBound(), 3);
        EXPECT_EQ(*array->at(0), "");
    }
    // Caption is not stored, so all four slots read back empty.
    EXPECT_EQ(read.Caption.values(), std::vector<QString>(4)) << "captions live in memory only";
    EXPECT_TRUE(context_.errors.isEmpty());
}

TEST_P(ReadGadgetTest, ByIdOfAMissingObjectLeavesTheBlankObject) {
    stored("Lamp", "Hall", "Light", {{"Colour", "red"}});
    // A stale WorkGadget proves that a failed read resets it instead of leaving it behind.
    records_.WorkGadget = gadget("Left over", {{"Stale", "yes"}});

    EXPECT_EQ(readById(4711), "ERROR: Object read failed to locate the object #: 4711");

    EXPECT_EQ(records_.WorkGadget, records_.BlankObject);
    const QString text = "Object read failed to locate the object #: 4711";
    EXPECT_TRUE(context_.traces.contains(Entry{"NT ReadGadgetByID Error", text}));
    EXPECT_TRUE(context_.errors.contains(Entry{"NT RedGadgetByID Error", text}));
    EXPECT_TRUE(context_.errors.contains(Entry{"Trapped ReadGadgetByID Error", "4711 / No current record."}));
}

TEST_P(ReadGadgetTest, ByIdOfAnObjectWithoutPropertiesGivesEmptyArrays) {
    // Another object's rows keep Props non-empty, so the bare object's read has to find none of
    // its own among them.
    stored("Lamp", "Hall", "Light", {{"Colour", "red"}});  // Props is not empty
    Gadget bare = stored("Shelf", "Hall", "Furniture", {});

    EXPECT_EQ(readById(bare.ObjectID), "OK");

    const Gadget& read = records_.WorkGadget;
    EXPECT_EQ(read.Name, "Shelf");
    EXPECT_EQ(read.TotalProperties, 0);
    // Zero properties still leaves the arrays dimensioned to bound 0, and the move to the last of
    // no rows is trapped once.
    EXPECT_EQ(read.Propity.upperBound(), 0);
    EXPECT_EQ(read.PropertyID.upperBound(), 0);
    EXPECT_EQ(trappedPairs("Trapped ReadGadgetByID Error"), 1) << "the move to the last of no rows";
}

TEST_P(ReadGadgetTest, ByIdReadsOnPastAColumnItCannotRead) {
    Gadget g = stored("Lamp", "Hall", "Light", {{"Colour", "red"}, {"Watts", "60"}, {"Shape", "pear"}});
    auto db = observer_->openDatabase(kPoolOne);
    ASSERT_TRUE(db);
    // The observer commits a NULL ValueAlpha for Watts, which the reader's next read sees.
    ASSERT_TRUE(db.value()->execute("UPDATE Props SET ValueAlpha = NULL WHERE Property = 'Watts'"));

    EXPECT_EQ(readById(g.ObjectID), "OK");

    const Gadget& read = records_.WorkGadget;
    EXPECT_EQ(read.TotalProperties, 3);
    // The NULL column reads as "" and logs "Invalid use of Null", yet ValueNum 60 and the
    // following row still load.
    EXPECT_EQ(*read.ValueAlpha.at(2), "");
    EXPECT_EQ(*read.ValueNum.at(2), 60);
    EXPECT_EQ(*read.ValueAlpha.at(3), "pear");
    EXPECT_TRUE(context_.errors.contains(
        Entry{"Trapped ReadGadgetByID Error", QString::number(g.ObjectID) + " / Invalid use of Null"}));
}

TEST_P(ReadGadgetTest, ByNameChoosesByContainerAndTypeComparedExactly) {
    const Gadget hall = stored("Lamp", "Hall", "Light", {{"Colour", "red"}});
    const Gadget kitchen = stored("Lamp", "Kitchen", "Light", {{"Colour", "white"}});
    const Gadget kitchenSwitch = stored("Lamp", "Kitchen", "Switch", {{"Colour", "grey"}});
    stored("Lampshade", "Hall", "Light", {});

    struct Case {
        const char* name;
        Properties criteria;
        QString result;
        std::int32_t found;  // 0: none
    };
    const QString noRow = "ERROR: Read failed to locate object: ";
    // With no criteria the first stored Lamp (hall) is found, and empty Container and Type act as
    // no criterion. The name matches ignoring case while the container must match exactly.
    // "Lampshade" never matches "Lamp". Each failure message names the criteria given.
    const Case cases[] = {
        {"Lamp", {}, "OK", hall.ObjectID},
        {"Lamp", {{"Container", "Kitchen"}}, "OK", kitchen.ObjectID},
        {"Lamp", {{"Type", "Switch"}}, "OK", kitchenSwitch.ObjectID},
        {"Lamp", {{"Container", "Kitchen"}, {"Type", "Switch"}}, "OK", kitchenSwitch.ObjectID},
        {"Lamp", {{"Container", ""}, {"Type", ""}}, "OK", hall.ObjectID},
        {"Lamp", {{"Container", "kitchen"}}, noRow + "Lamp in container: kitchen", 0},
        {"Lamp", {{"Type", "Dimmer"}}, noRow + "Lamp of Type: Dimmer", 0},
        {"Lamp", {{"Container", "Hall"}, {"Type", "Switch"}}, noRow + "Lamp Cont: Hall Type:Switch", 0},
        {"lamp", {}, "OK", hall.ObjectID},
        {"lamp", {{"Container", "Kitchen"}}, noRow + "lamp in container: Kitchen", 0},
        {"Chair", {}, "ERROR: Object read failed to locate the object named:Chair", 0},
    };
    for (const Case& c : cases) {
        Gadget pattern = gadget("Pattern", c.criteria);
        SCOPED_TRACE(QString(c.name + names(pattern).join(',')).toStdString());
        Session session = writerSession();

        EXPECT_EQ(ReadGadgetByName(session, c.name, pattern), c.result);

        // On success the pattern is overwritten with the found record, equal to WorkGadget. On
        // failure the ObjectID stays 0 and the pattern keeps its Name, except after the "named:"
        // failure, which empties it.
        if (c.found) {
            EXPECT_EQ(pattern.ObjectID, c.found);
            EXPECT_EQ(pattern.TotalProperties, 1);
            EXPECT_EQ(pattern, records_.WorkGadget);
        } else {
            EXPECT_EQ(pattern.ObjectID, 0);
            EXPECT_EQ(pattern.Name, c.result.contains("named:") ? "" : "Pattern");
        }
    }
}

TEST_P(ReadGadgetTest, ReadsLeaveObjectsAndPropsWhereTheyWere) {
    const Gadget hall = stored("Lamp", "Hall", "Light", {{"Colour", "red"}, {"Watts", "60"}});
    stored("Lamp", "Kitchen", "Light", {{"Colour", "white"}});
    stored("Zebra", "Zoo", "Animal", {{"Stripes", "many"}});

    struct Case {
        const char* what;
        std::function<QString(Session&)> read;
    };
    const Case cases[] = {
        {"by id", [&](Session& s) { return ReadGadgetByID(s, hall.ObjectID); }},
        {"by id, missing", [&](Session& s) { return ReadGadgetByID(s, 999); }},
        {"by name in a container",
         [&](Session& s) {
             Gadget pattern = gadget("Pattern", {{"Container", "Kitchen"}});
             return ReadGadgetByName(s, "Lamp", pattern);
         }},
        {"by name, failing scan",
         [&](Session& s) {
             Gadget pattern = gadget("Pattern", {{"Type", "Dimmer"}});
             return ReadGadgetByName(s, "Lamp", pattern);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both recordsets are placed on a non-default index and row and bookmarked, so the checks
        // below can see whether the read restored them.
        ASSERT_TRUE(pools_.ObjectsRS->setIndex("Type"));
        ASSERT_TRUE(pools_.ObjectsRS->seek("=", "Animal"));
        ASSERT_TRUE(pools_.PropsRS->setIndex("ValueAlpha"));
        ASSERT_TRUE(pools_.PropsRS->seek("=", "white"));
        const auto objectsRow = pools_.ObjectsRS->bookmark();
        const auto propsRow = pools_.PropsRS->bookmark();
        ASSERT_TRUE(objectsRow && propsRow);
        Session session = writerSession();

        (void)c.read(session);

        // After every kind of read, found or not, each recordset must be back on the same index
        // and bookmark.
        EXPECT_EQ(pools_.ObjectsRS->index(), "Type");
        EXPECT_EQ(pools_.ObjectsRS->bookmark().valueOr({}), objectsRow.value());
        EXPECT_EQ(pools_.PropsRS->index(), "ValueAlpha");
        EXPECT_EQ(pools_.PropsRS->bookmark().valueOr({}), propsRow.value());
    }
}

INSTANTIATE_TEST_SUITE_P(EachBackend, ReadGadgetTest, ::testing::Bool(), testing::GadgetStoreFixture::backendName);

}  // namespace
}  // namespace mnemora::store
