// RECALLBYID and FORGETBYID on the real server: the identifier read from MNP1 and the pool
// clause in MNP2 reach the routines, and their result texts come back.
#include "tests/automation/bus_test.h"

namespace mnemora::testing {
namespace {

class ByIdCommandsTest : public BusTest {
protected:
    QString server() const override { return QStringLiteral(MNEMORA_SERVER_PATH); }
};

QString propertyValue(const Gadget& g, const QString& name) {
    for (int i = 1; i < g.Propity.size() && i < g.ValueAlpha.size(); ++i) {
        if (g.Propity[i] == name) return g.ValueAlpha[i];
    }
    return QStringLiteral("NOT FOUND");
}

TEST_F(ByIdCommandsTest, ResultsOfTheRoutinesComeBack) {
    client::Session session = newSession();
    client::MnemGadget& instance = create(session);
    struct Case {
        const char* word;
        const char* mnp1;
        const char* mnp2;
        const char* name;
        const char* errorProperty;  // "" when the result has none
    } cases[] = {
        // No pool is open before WAKEUP: nothing is found, and nothing fails the call.
        {"RECALLBYID", "12abc", "", "ERROR: Object read failed to locate the object #: 12", ""},
        {"RecallById", "1", "from NOWHERE.MEM", "Could not Create: from NOWHERE.MEM", ""},
        {"FORGETBYID", "5", "from NOWHERE.MEM", "from NOWHERE.MEM NOT FOUND", "from NOWHERE.MEM NOT FOUND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        QString mnp1 = QString::fromLatin1(c.mnp1);
        QString mnp2 = QString::fromLatin1(c.mnp2);
        Gadget g1, g2, g3;
        Result<Gadget> result = instance.MNIO(QString::fromLatin1(c.word), mnp1, mnp2, g1, g2, g3);
        ASSERT_TRUE(result) << why(result);
        EXPECT_EQ(result->Name, QString::fromLatin1(c.name));
        if (*c.errorProperty) {
            EXPECT_EQ(propertyValue(*result, QStringLiteral("Error")), QString::fromLatin1(c.errorProperty));
        }
    }
}

}  // namespace
}  // namespace mnemora::testing
