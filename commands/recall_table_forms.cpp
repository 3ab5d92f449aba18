// The RECALL forms answered by SQL text or a table count: the client's SELECT, the pool
// list, last identifiers, object and property counts, name and property-name lists and the
// values of one property.
#include "base/trap.h"
#include "commands/recall_run.h"
#include "host/windows_path.h"

#include "engine/errors.h"
#include "host/text.h"
#include "store/property_ops.h"
#include "store/time_text.h"

namespace mnemora::commands::recall {

namespace {


// The quote character for the client's text placed in SQL literals by quoted().
constexpr QChar kApostrophe = u'\'';

}  // namespace

// The query runs inside trap_, so a failure is recorded there rather than returned. The result is
// null both when MyDB is not set and when the open fails, and every caller checks for null before
// reading.
store::RecordsetPtr RecallRun::openQuery(const QString& sql) {
    store::RecordsetPtr rows;
    trap_([&]() -> Status {
        if (!s_.pools.MyDB) return notSet();
        auto opened = s_.pools.MyDB->openRecordset(sql, engine::RecordsetType::Dynaset);
        if (!opened) return opened.status();
        rows = std::move(opened.value());
        return Status::ok();
    });
    return rows;
}

// A dynaset's recordCount covers only the rows visited so far, so the move to the last row comes
// first. The return to the first row lets listColumn start from the top. A null or empty recordset
// gives 0 without touching the trap. If moveLast fails, the count stays 0.
int RecallRun::rowsOf(const store::RecordsetPtr& rows) {
    if (!rows || rows->eof()) return 0;
    int count = 0;
    trap_([&]() -> Status {
        if (auto status = rows->moveLast(); !status) return status;
        const Result<int> counted = rows->recordCount();
        if (!counted) return counted.status();
        count = *counted;
        return rows->moveFirst();
    });
    return count;
}

// keywordLength is the length of the form's keyword with its trailing space: "COUNT OF " is 9 and
// "VALUES OF " is 10. For example, "VALUES OF  Color " gives mid(10) " Color ", which trims to
// "Color".
QString RecallRun::subjectAfter(int keywordLength) const { return host::Trim(mnp1_.mid(keywordLength)); }

// The field is read from the row a fresh query stands on. The value is added to hits_, so over
// several pools the counts add up. A query that failed to open adds nothing.
void RecallRun::addCountOf(const QString& sql, const QString& field) {
    const store::RecordsetPtr rows = openQuery(sql);
    if (!rows) return;
    trap_([&]() -> Status {
        Result<QVariant> value = rows->value(field);
        if (!value) return value.status();
        hits_ += value->toInt();
        return Status::ok();
    });
}

// The client's own SELECT text is run as given, on the current pool only, and the call ends here
// whatever pools remain. Whether RS was set decides the Name; on failure errorText_ holds what the
// trap recorded.
After RecallRun::selectForm() {
    trap_([&]() -> Status {
        if (!s_.pools.MyDB) return notSet();
        auto opened = s_.pools.MyDB->openClientSelect(mnp1_);
        if (!opened) return opened.status();
        result_.RS = std::move(opened.value());
        return Status::ok();
    });
    setProperty(QStringLiteral("Total Time"), store::TimeText::single(float(secondsSinceStart())));
    if (result_.RS) {
        result_.Name = QStringLiteral("Select Results");
    } else {
        result_.Name = QStringLiteral("Select Failed");
        setProperty(QStringLiteral("Error"), errorText_);
    }
    return After::EndCall;
}

// Rows are named by pool number, so each pool's path and count get their own pair. For example,
// pool 3 gives "Name 3" and "RecordCount 3". A count that cannot be read is written as 0. The
// summary is written only once the last pool is reached.
After RecallRun::allMemoriesPools() {
    if (pool_ > 0) {
        ++hits_;
        const store::Gadget* entry = s_.tables.DBGadgets.at(pool_);
        QString path = entry ? store::GetMemoryProperty(*entry, QStringLiteral("Path"), s_.context) : QString();
        host::AddBackslash(path);
        setProperty(QStringLiteral("Name ") + QString::number(pool_), path + poolLabel_);
        int count = 0;
        trap_([&]() -> Status {
            if (!s_.pools.ObjectsRS) return notSet();
            const Result<int> counted = s_.pools.ObjectsRS->recordCount();
            if (!counted) return counted.status();
            count = *counted;
            return Status::ok();
        });
        setProperty(QStringLiteral("RecordCount ") + QString::number(pool_), QString::number(count));
    }
    if (!lastPool()) return After::NextPool;
    result_.Name = QString::number(hits_) + QStringLiteral(" Memories Pools found");
    setProperty(QStringLiteral("Total Time"), store::TimeText::single(float(secondsSinceStart())));
    return After::EndCall;
}

// The last row in PrimaryKey order gives the identifier, written under this pool's label. If the
// index cannot be set, the move still runs on whatever index is current.
After RecallRun::lastObjectId() {
    const store::RecordsetPtr objects = s_.pools.ObjectsRS;
    trap_([&] { return useIndex(objects, QStringLiteral("PrimaryKey")); });
    // An empty pool has no last row: the failure is recorded and the pool gets no row.
    if (trap_([&]() -> Status { return objects ? objects->moveLast() : notSet(); })) {
        trap_([&]() -> Status {
            Result<std::int32_t> id = store::longField(objects, QStringLiteral("ObjectID"));
            if (!id) return id.status();
            setProperty(poolLabel_, QString::number(*id));
            return Status::ok();
        });
    }
    if (!lastPool()) return After::NextPool;
    result_.Name = QStringLiteral("Last Object IDs");
    return After::EndCall;
}

// Nothing is written here: only checked_ grows, and buildResult makes the "COUNT OBJECTS" result
// after the loop. A moveFirst failure other than no current record still lets the count be tried.
After RecallRun::countObjects() {
    const store::RecordsetPtr objects = s_.pools.ObjectsRS;
    bool empty = false;
    trap_([&]() -> Status {
        const Status moved = objects ? objects->moveFirst() : notSet();
        // Decided by this pool's own move: an empty pool before it must not hide the objects
        // of the pools after it.
        empty = !moved && moved.description().toUpper() == engine::errors::noCurrentRecord().description.toUpper();
        return moved;
    });
    if (!empty) {
        trap_([&]() -> Status {
            if (!objects) return notSet();
            if (auto status = objects->moveLast(); !status) return status;
            const Result<int> counted = objects->recordCount();
            if (!counted) return counted.status();
            checked_ += *counted;
            return Status::ok();
        });
    }
    return After::NextPool;
}

// hits_ numbers the rows across all pools. For example, if pool 1 yields three names, pool 2's
// first name is "Name 4". A skipped value uses no number. The loop ends at eof, at a failed move,
// or once any trapped failure has set errorText_.
void RecallRun::listColumn(const store::RecordsetPtr& rows, const QString& field, const QString& label,
                           const QStringList& skip) {
    while (rows && !rows->eof() && errorText_.isEmpty()) {
        trap_([&]() -> Status {
            Result<QString> value = textOrEmpty(rows, field);
            if (!value) return value.status();
            if (skip.contains(*value)) return Status::ok();  // exact comparison
            ++hits_;
            writeRow(label + u' ' + QString::number(hits_), *value);
            return Status::ok();
        });
        if (!trap_([&] { return rows->moveNext(); })) break;
    }
}

// DISTINCT applies within one pool, so a name held by two pools is listed twice. The Name of the
// result is set by buildResult after the loop.
After RecallRun::names() {
    const store::RecordsetPtr rows =
        openQuery(QStringLiteral("SELECT DISTINCT Objects.Name FROM Objects order by objects.name;"));
    reserveRows(rowsOf(rows));
    listColumn(rows, QStringLiteral("Name"), QStringLiteral("Name"));
    return After::NextPool;
}

// withoutLines drops properties whose name contains "-Line #". The values DU and DP are dropped
// after the query, not in the SQL.
After RecallRun::propertyNames(bool withoutLines) {
    const QString sql =
        withoutLines ? QStringLiteral("SELECT distinct Props.Property From Props where instr(props.property,\"-Line #\")=0 "
                                      "ORDER BY Props.Property;")
                     : QStringLiteral("SELECT distinct Props.Property From Props ORDER BY Props.Property;");
    const store::RecordsetPtr rows = openQuery(sql);
    reserveRows(rowsOf(rows));
    listColumn(rows, QStringLiteral("Property"), QStringLiteral("Property"), {QStringLiteral("DU"), QStringLiteral("DP")});
    return endAtLastOrNamed();
}

// The pattern uses * wildcards around the text. This form ends the call after the first pool it
// runs on, with the count of names listed so far.
After RecallRun::namesContaining() {
    const store::RecordsetPtr rows = openQuery(QStringLiteral("SELECT Objects.Name FROM Objects where Objects.name like ") +
                                               quoted(u'*' + containsText_ + u'*', kApostrophe) + u';');
    reserveRows(rowsOf(rows));
    listColumn(rows, QStringLiteral("Name"), QStringLiteral("Name"));
    result_.Name = QString::number(hits_) + QStringLiteral(" Names Found");
    return After::EndCall;
}

// The Name is rewritten on each pool with the running total, so the last pool run leaves the total
// over all of them.
After RecallRun::countProperties() {
    addCountOf(QStringLiteral("SELECT distinct count (property) as [TotProps] From Props;"), QStringLiteral("TotProps"));
    result_.Name = QString::number(hits_) + QStringLiteral(" Properties  found");
    return endAtLastOrNamed();
}

// The property name is quoted as an SQL literal; the count adds to hits_ across pools, as in
// countProperties.
After RecallRun::countOf() {
    const QString property = subjectAfter(9);
    addCountOf(QStringLiteral("SELECT distinct count (valuealpha) as [TotProps] From Props where props.property=") +
                   quoted(property, kApostrophe) + u';',
               QStringLiteral("TotProps"));
    result_.Name = QString::number(hits_) + QStringLiteral(" Values of ") + property + QStringLiteral(" found");
    return endAtLastOrNamed();
}

// The values are read as text, and the rows are named "<property> <n>", numbered across pools like
// listColumn's rows; no value is skipped here.
After RecallRun::valuesOf() {
    const QString property = subjectAfter(10);
    const store::RecordsetPtr rows =
        openQuery(QStringLiteral("SELECT DISTINCT Props.valuealpha From Props where props.property=") +
                  quoted(property, kApostrophe) + QStringLiteral(" ORDER BY Props.valuealpha;"));
    // Every pool's rows are kept: the count grows with each pool instead of restarting.
    reserveRows(rowsOf(rows));
    while (rows && !rows->eof() && errorText_.isEmpty()) {
        trap_([&]() -> Status {
            Result<QString> value = textOrEmpty(rows, QStringLiteral("ValueAlpha"));
            if (!value) return value.status();
            ++hits_;
            writeRow(property + u' ' + QString::number(hits_), *value);
            return Status::ok();
        });
        if (!trap_([&] { return rows->moveNext(); })) break;
    }
    const After after = endAtLastOrNamed();
    if (after == After::NextPool) return after;
    // The summary is written once, after the last pool's rows, so that no pool's rows land
    // on it; its values are those the last pool would have left.
    checked_ = hits_;
    result_.Name = QString::number(hits_) + QStringLiteral(" Values of ") + property + QStringLiteral(" found");
    setProperty(QStringLiteral("Total Checked"), QString::number(checked_));
    // The time per check is written only when something was checked, which avoids a division by
    // zero on an empty result.
    const double seconds = secondsSinceStart();
    setProperty(QStringLiteral("Total Time"), store::TimeText::single(float(seconds)));
    if (checked_ > 0) setProperty(QStringLiteral("Time/Check"), store::TimeText::single(float(seconds / checked_)));
    return after;
}

}  // namespace mnemora::commands::recall
