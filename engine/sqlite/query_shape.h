// QueryShape: the engine's own SQLite queries with the integer literals they compare
// against turned into parameters, so that "... WHERE ObjectID = 17" and "... = 18" share one
// prepared statement. Only literals right after a comparison operator, once a WHERE has
// begun, are taken: select-list expressions keep their text (it names result columns) and
// ORDER BY / GROUP BY positions never follow a comparison. Text holding a "?" anywhere is
// left as it is (not shaped): its own parameters or wildcards must not meet ours.
#pragma once

#include <QString>

#include <vector>

namespace mnemora::engine::sqlite {

struct QueryShape {
    QString sql;                  // the text with ?1, ?2, ... in place of the literals
    std::vector<qint64> values;   // value of ?k at values[k - 1]
    bool shaped = false;          // false: `sql` is the text as given, with no parameters
};

QueryShape shapeOf(const QString& sqliteSql);

}  // namespace mnemora::engine::sqlite
