// How RECALL fills its result: rows of the keyword forms and the object searches, the
// RecallStatus event, the yields of the record loops, and the result built after the pool
// loop from the counters and the hit list.
#include "base/protocol_texts.h"
#include "commands/recall_run.h"

#include "base/leading_number.h"
#include "engine/errors.h"
#include "pools/db_switch.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_id.h"
#include "store/time_text.h"

#include <QHash>

namespace mnemora::commands::recall {

namespace {

// One turn of the message loop per this many rows: often enough for the Cancel button and
// the client's calls to feel immediate, seldom enough not to show in a long walk.
constexpr unsigned kRowsPerYield = 64;

// Sets properties of a record by name as SetMemoryProperty does (the first entry of that
// name, letter case ignored, or a new last entry) in constant time per call, for the long
// lists written into one result. REQUIRES: no name set through it is "IS".
class PropertyIndex {
public:
    explicit PropertyIndex(store::Gadget& g) : g_(g) {
        for (int i = 1; i <= g.TotalProperties; ++i) {
            if (const QString* name = g.Propity.at(i)) entries_.insert(name->toUpper(), i);  // keeps the first
        }
    }

    void set(const QString& name, const QString& value) {
        const double number = leadingNumber(value).valueOr(0);
        const QString key = name.toUpper();
        if (const auto found = entries_.constFind(key); found != entries_.cend()) {
            g_.ValueAlpha.set(*found, value);
            g_.ValueNum.set(*found, number);
            return;
        }
        const int n = g_.TotalProperties + 1;
        store::redimPropertyArrays(g_, n, store::Redim::GrowOnly);
        g_.Propity.set(n, name);
        g_.Caption.set(n, QStringLiteral("None"));
        g_.ValueAlpha.set(n, value);
        g_.ValueNum.set(n, number);
        g_.PropSource.set(n, QStringLiteral("None"));
        g_.PropType.set(n, store::kPropTypeInMemory);
        g_.TotalProperties = n;
        entries_.insert(key, n);
    }

private:
    store::Gadget& g_;
    QHash<QString, int> entries_;
};

}  // namespace

Result<QString> textOrEmpty(const store::RecordsetPtr& rows, const QString& field) {
    if (!rows) return engine::errors::objectNotSet();
    Result<QVariant> value = rows->value(field);
    if (!value) return value.status();
    return value->toString();
}

Status useIndex(const store::RecordsetPtr& recordset, const QString& index) {
    if (!recordset) return engine::errors::objectNotSet();
    if (recordset->index() == index) return Status::ok();
    return recordset->setIndex(index);
}

void RecallRun::reserveRows(int count) {
    if (count <= 0) return;
    // The first block of rows starts after whatever the result holds already; later blocks
    // go on from the last row written, so that skipped rows leave their room at the end.
    if (rowCursor_ == 0) rowCursor_ = result_.TotalProperties;
    result_.TotalProperties += count;
    store::redimPropertyArrays(result_, result_.TotalProperties, store::Redim::GrowOnly);
}

void RecallRun::writeRow(const QString& name, const QString& value) {
    const int index = ++rowCursor_;
    if (index > result_.TotalProperties) {
        result_.TotalProperties = index;
        store::redimPropertyArrays(result_, index, store::Redim::GrowOnly);
    }
    result_.Propity.set(index, name);
    result_.ValueAlpha.set(index, value);
}

void RecallRun::appendRow(const QString& name, const QString& value) {
    const int index = result_.TotalProperties + 1;
    store::redimPropertyArrays(result_, index, store::Redim::GrowOnly);
    result_.Propity.set(index, name);
    result_.ValueAlpha.set(index, value);
    result_.TotalProperties = index;
}

void RecallRun::setProperty(const QString& name, const QString& value) {
    (void)store::SetMemoryProperty(result_, name, value, s_.context);
}

bool RecallRun::cancelledByClient() {
    if (!env_.recallStatus) return false;
    bool cancel = false;
    env_.recallStatus(result_.TotalProperties, 0, cancel);
    if (!cancel) return false;
    result_.Name = mnp1_ + QStringLiteral(" Cancelled");
    return true;
}

void RecallRun::yieldSometimes() {
    if (!env_.yield) return;
    if (rowsSinceYield_++ % kRowsPerYield == 0) env_.yield();
}

void RecallRun::setReadTimes(const QString& totalLabel) {
    setProperty(QStringLiteral("Read Total Checked"), QString::number(checked_));
    setProperty(QStringLiteral("Read Start"), store::TimeText::single(startTime_));
    setProperty(QStringLiteral("Read End"),
                store::TimeText::single(host::secondsSinceMidnight(s_.context.clock().now())));
    // From the monotonic timer: a search that runs past midnight still takes positive time.
    setProperty(totalLabel, store::TimeText::single(float(secondsSinceStart())));
}

void RecallRun::buildResult() {
    if (u1_ == QLatin1String("COUNT OBJECTS")) {
        result_.Name = QString::number(checked_) + u' ' + mnp1_ + QStringLiteral(" found");
        setReadTimes(QStringLiteral("Read Total"));
    } else if (u1_ == QLatin1String("NAMES") ||
               (u1_.startsWith(QLatin1String("NAMES ")) && u1_.contains(QLatin1String(" WITH: ")))) {
        result_.Name = QString::number(hits_) + u' ' + mnp1_ + QStringLiteral(" found");
        setReadTimes(QStringLiteral("Read Total Time"));
    } else if (hitList_.size() == 1) {
        readSingleHit();
    } else if (hitList_.size() > 1) {
        listMultipleHits();
    } else {
        result_.Name = QString(texts::kNotFound);
    }
}

void RecallRun::readSingleHit() {
    const Hit hit = hitList_.front();
    if (s_.tables.DBGadgetsPTR != hit.pool) {
        const pools::SwitchOutcome switched = pools::SwitchPool(s_, hit.pool);
        // Reading the identifier in another pool would return another object.
        if (!switched.ok()) {
            const QString status = switched.text();
            result_.Name = QStringLiteral("Recall Failed DBSwitch");
            setProperty(QStringLiteral("DBSwitch Failed"), status);
            s_.context.traceEntry(QStringLiteral("Recall Not trapped Error"), QStringLiteral("DB Switch failed: ") + status);
            return;
        }
    }
    // Standing on the object's row spares the reader a second seek for it; when the row is
    // gone the reader looks for the identifier itself.
    if (hit.row.valid && s_.pools.ObjectsRS) (void)s_.pools.ObjectsRS->setBookmark(hit.row);
    if (store::readGadgetById(s_, hit.id).ok()) {
        result_ = s_.records.WorkGadget;
    } else {
        result_.Name = QStringLiteral("Error Reading: ") + hit.name;
    }
}

void RecallRun::listMultipleHits() {
    result_.Name = QStringLiteral("Found Multiple");
    PropertyIndex properties(result_);
    int k = 0;
    for (const Hit& hit : hitList_) {
        ++k;
        if (hit.name.isEmpty()) continue;
        const QString n = QString::number(k);
        properties.set(QStringLiteral("Name ") + n, hit.name);
        properties.set(QStringLiteral("ID ") + n, QString::number(hit.id));
        properties.set(QStringLiteral("DB ") + n, QString::number(hit.pool));
        properties.set(QStringLiteral("Time "), store::TimeText::single(float(secondsSinceStart())));
    }
}

}  // namespace mnemora::commands::recall
