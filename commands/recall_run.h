// RecallRun: one RECALL call and its working state. The pool loop and the call's end live in
// recall.cpp, the forms answered by SQL text or a table count in recall_table_forms.cpp, the
// object searches in recall_object_search.cpp, and the rows, events and result building in
// recall_result.cpp. Internal to the commands layer.
#pragma once

#include "base/trap.h"
#include "commands/recall.h"
#include "commands/recall_grammar.h"
#include "pools/pool_return.h"
#include "store/row_values.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mnemora::commands::recall {

// A walk of one index from a seek: the criterion whose property (or value) rows it visits.
struct Anchor {
    std::size_t criterion = 0;
    bool valueWalk = false;  // walks "ValueAlpha" rows equal to the value; else "Property" rows
};

// What the pool loop does once a form has run on a pool.
enum class After {
    NextPool,   // go on (a named pool ends the loop after itself)
    LeaveLoop,  // the loop ends here and the result is built
    EndCall,    // the result is final
};

// A text column of the current row; a null reads as empty text, so that one row without a
// value does not end a listing or a comparison.
Result<QString> textOrEmpty(const store::RecordsetPtr& rows, const QString& field);

// Sets `index` on a table recordset unless it is the current one: choosing an index costs a
// query, and every use here positions the recordset afterwards anyway.
Status useIndex(const store::RecordsetPtr& recordset, const QString& index);

struct Hit {
    QString name;
    std::int16_t pool = 0;
    std::int32_t id = 0;
    engine::Bookmark row;  // the object's row in its pool's Objects, when known
};

class RecallRun {
public:
    RecallRun(store::Session& session, RecallEnvironment& environment, QString& mnp1, QString& mnp2);
    store::Gadget run();

private:
    // recall.cpp: the request, the pool loop, the end of the call.
    bool readRequest();
    After poolLoop();
    After runForm(Form form);
    void endCall();
    void trapped(const Error& error);
    bool lastPool() const;
    // A search of all pools goes on without a pool it cannot make current; the pool and why
    // are noted, and written into the result as "Skipped 1", "Skipped 2", ... at its end.
    void noteSkipped(int pool, const QString& reason);
    void writeSkipped();
    bool poolNamed() const { return !poolText_.isEmpty(); }
    // The ending most table forms share: at the last pool or a named one the call ends.
    After endAtLastOrNamed() const { return lastPool() || poolNamed() ? After::EndCall : After::NextPool; }
    double secondsSinceStart() const;

    // recall_table_forms.cpp
    After selectForm();
    After allMemoriesPools();
    After lastObjectId();
    After countObjects();
    After names();
    After propertyNames(bool withoutLines);
    After namesContaining();
    // Adds a row "<label> <hit>" for each record's `field` (skipping the values `skip` names),
    // until the end or a trapped error.
    void listColumn(const store::RecordsetPtr& rows, const QString& field, const QString& label,
                    const QStringList& skip = {});
    After countProperties();
    After countOf();
    After valuesOf();
    // The dynaset of the server's own SQL text on the current pool; null when it failed.
    store::RecordsetPtr openQuery(const QString& sql);
    // Its number of rows (all of them, not only those visited), left on its first row.
    int rowsOf(const store::RecordsetPtr& rows);
    // Adds the integer field `field` of the query's first row to the hit counter.
    void addCountOf(const QString& sql, const QString& field);
    // The text after the form's keyword, trimmed: the property of COUNT OF and VALUES OF.
    QString subjectAfter(int keywordLength) const;

    // recall_object_search.cpp
    After valueSearch();
    After namesByCriteria();
    After criteriaWalk();
    After byNameAndCriteria();
    After byName();
    // Whether the Props rows of object `id` meet every criterion; `rows` is a Props
    // recordset on the "ObjectID" index.
    bool meetsCriteria(const store::RecordsetPtr& rows, std::int32_t id);
    Anchor fewestRows(const std::vector<Anchor>& anchors);
    // Adds an object found by the criteria walk to the hit list and its rows to the result.
    // Returns false when the client cancelled through RecallStatus (the Name then says so).
    bool addCriteriaHit(const QString& name, std::int32_t id, bool raiseStatus);

    // recall_result.cpp
    void buildResult();
    void readSingleHit();
    void listMultipleHits();
    void setReadTimes(const QString& totalLabel);
    // Rows of the keyword forms: room for `count` rows at the end, then one row at a time.
    void reserveRows(int count);
    void writeRow(const QString& name, const QString& value);
    // A row of the object searches: one more entry at the end.
    void appendRow(const QString& name, const QString& value);
    void setProperty(const QString& name, const QString& value);
    // Raises RecallStatus when a sink listens; true when the client asked to cancel (the
    // Name is then set and the call is to end).
    bool cancelledByClient();
    // Lets other work run now and then during a record loop.
    void yieldSometimes();

    store::Session& s_;
    RecallEnvironment& env_;
    QString& mnp1_;
    QString& mnp2_;
    Trap trap_;

    store::Gadget result_;
    QString u1_;
    QString u2_;
    QString criteriaList_;
    CriteriaClause clause_;
    QString containsText_;
    QString poolText_;
    std::int32_t exclusion_ = 0;
    std::optional<pools::PoolReturn> poolReturn_;  // the pool current when the request was read
    std::int16_t pool_ = 0;
    std::int16_t lastUsable_ = 0;          // the last pool the loop runs a form on
    std::map<int, QString> skipped_;       // pool number -> its name and why it was skipped
    QString poolLabel_;
    std::int32_t hits_ = 0;     // rows or objects found so far, over all pools
    std::int32_t checked_ = 0;  // records counted or examined
    std::vector<Hit> hitList_;
    QSet<qint64> hitKeys_;      // pool and identifier of each listed object
    int rowCursor_ = 0;         // the last row written by a keyword form
    QString errorText_;         // the last trapped failure; record loops stop once it is set
    float startTime_ = 0;       // seconds since midnight at entry
    double startElapsed_ = 0;   // the monotonic timer at entry
    unsigned rowsSinceYield_ = 0;
};

}  // namespace mnemora::commands::recall
