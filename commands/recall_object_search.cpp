// The RECALL forms that look for objects: a value search ("ANY NAME ... WITH:"), names by
// criteria (an SQL pass, then a walk of the pool's indexes), one object by name and
// criteria, and objects by name, gathering hits over the pools.
#include "base/protocol_texts.h"
#include "base/trap.h"
#include "commands/recall_run.h"

#include "engine/errors.h"
#include "host/text.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_id.h"

#include <algorithm>

namespace mnemora::commands::recall {

namespace {


using store::sameIgnoringCase;

const QString kPrimaryKey = QStringLiteral("PrimaryKey");
const QString kName = QStringLiteral("Name");
const QString kObjectId = QStringLiteral("ObjectID");
const QString kProperty = QStringLiteral("Property");
const QString kValueAlpha = QStringLiteral("ValueAlpha");
const QString kEquals = QStringLiteral("=");

qint64 hitKey(std::int16_t pool, std::int32_t id) { return (qint64(pool) << 32) | quint32(id); }

}  // namespace

bool RecallRun::meetsCriteria(const store::RecordsetPtr& rows, std::int32_t id) {
    const std::vector<Criterion>& criteria = clause_.criteria;
    if (criteria.empty()) return true;
    if (!rows || !trap_([&] { return rows->seek(kEquals, id); }) || rows->noMatch()) return false;
    // Each criterion counts once, however many of the object's rows meet it: a repeated row
    // must neither make up for a missing criterion nor stop a complete object from counting.
    std::vector<bool> met(criteria.size(), false);
    std::size_t left = criteria.size();
    while (!rows->eof()) {
        Result<std::int32_t> owner = store::longField(rows, kObjectId);
        if (!owner || *owner != id) break;
        const QString property = textOrEmpty(rows, kProperty).valueOr({});
        const QString value = textOrEmpty(rows, kValueAlpha).valueOr({});
        for (std::size_t j = 0; j < criteria.size(); ++j) {
            if (met[j] || !sameIgnoringCase(property, criteria[j].property) ||
                !sameIgnoringCase(value, criteria[j].value))
                continue;
            met[j] = true;
            if (--left == 0) return true;
        }
        if (!trap_([&] { return rows->moveNext(); })) break;
    }
    return false;
}

After RecallRun::valueSearch() {
    if (result_.Name != QLatin1String("Found")) result_.Name = QString(texts::kNotFound);
    Criterion wanted;
    if (clause_.criteria.empty()) {
        trap_([] { return Status(engine::errors::subscriptOutOfRange()); });
    } else {
        wanted = clause_.criteria.front();
    }

    const store::RecordsetPtr props = s_.pools.PropsRS;
    bool found = false;
    QString property;
    QString value;
    trap_([&] { return useIndex(props, kValueAlpha); });
    const bool sought = trap_([&] { return props ? props->seek(kEquals, wanted.value) : notSet(); });
    while (sought && !props->noMatch() && !props->eof() && errorText_.isEmpty()) {
        property = textOrEmpty(props, kProperty).valueOr({});
        if (sameIgnoringCase(property, wanted.property)) {
            found = true;
            value = textOrEmpty(props, kValueAlpha).valueOr({});
            break;
        }
        if (!trap_([&] { return props->moveNext(); }) || props->eof()) break;
        if (!sameIgnoringCase(textOrEmpty(props, kValueAlpha).valueOr({}), wanted.value)) break;
    }

    const QString pool = QString::number(pool_);
    if (found) {
        setProperty(mnp1_ + u' ' + pool, property);
        setProperty(QStringLiteral("Value ") + pool, value);
        setProperty(QStringLiteral("Result"), QStringLiteral("Found"));
        result_.Name = QStringLiteral("Found");
        if (poolNamed()) return After::EndCall;
    } else {
        setProperty(mnp1_ + u' ' + pool, QString(texts::kNotFound));
        setProperty(QStringLiteral("Value ") + pool, QStringLiteral("None"));
        setProperty(QStringLiteral("Result"), QString(texts::kNotFound));
    }
    return lastPool() ? After::EndCall : After::NextPool;
}

After RecallRun::namesByCriteria() {
    const std::int32_t hitsBefore = hits_;
    const store::RecordsetPtr rows = openQuery(
        QStringLiteral("SELECT DISTINCT Objects.Name FROM Objects LEFT JOIN Props ON Objects.ObjectID = Props.ObjectID ") +
        clause_.searchWhere + QStringLiteral(" ORDER BY Objects.Name;"));
    while (rows && !rows->eof() && errorText_.isEmpty()) {
        yieldSometimes();
        const QString name = textOrEmpty(rows, kName).valueOr({});
        if (containsText_.isEmpty() || name.toUpper().contains(containsText_)) {
            ++hits_;
            appendRow(QStringLiteral("Name ") + QString::number(hits_), name);
            if (mnp2_.isEmpty()) {
                appendRow(QStringLiteral("Pool ") + QString::number(hits_), poolLabel_);
                if (cancelledByClient()) return After::EndCall;
            }
        }
        if (!trap_([&] { return rows->moveNext(); })) break;
    }

    // Whether this pool's SQL pass found names: hits of earlier pools must not spare this
    // pool its walk.
    if (clause_.criteria.size() <= 1 || hits_ > hitsBefore) {
        result_.Name = QString::number(hits_) + QStringLiteral(" Names Found");
        if (lastPool() || poolNamed()) return After::EndCall;
        if (errorText_.isEmpty()) return After::NextPool;
    }
    return criteriaWalk();
}

// Every object that meets all criteria has a row for each of them, so walking the rows of
// any one criterion finds them all; the walk takes the criterion with the fewest rows, so a
// selective criterion spares reading the rest of the pool. Every criterion is still sought,
// for the seek properties the result reports.
After RecallRun::criteriaWalk() {
    const store::RecordsetPtr objects = s_.pools.ObjectsRS;
    const store::RecordsetPtr props = s_.pools.PropsRS;
    const std::vector<Criterion>& criteria = clause_.criteria;
    trap_([&] { return useIndex(objects, kPrimaryKey); });

    std::vector<Anchor> anchors;
    for (std::size_t i = 0; i < criteria.size(); ++i) {
        const Criterion& c = criteria[i];
        yieldSometimes();
        if (c.property.isEmpty() || c.value.isEmpty()) continue;
        bool propertyFound = false;
        bool valueFound = false;
        trap_([&] { return useIndex(props, kProperty); });
        if (trap_([&] { return props ? props->seek(kEquals, c.property) : notSet(); })) propertyFound = !props->noMatch();
        setProperty(propertyFound ? QStringLiteral("Property Seek OK") : QStringLiteral("Property Seek Failed"),
                    c.property);
        trap_([&] { return useIndex(props, kValueAlpha); });
        if (trap_([&] { return props ? props->seek(kEquals, c.value) : notSet(); })) valueFound = !props->noMatch();
        setProperty(valueFound ? QStringLiteral("Property Value Seek OK") : QStringLiteral("Property Value Seek Failed"),
                    c.value);
        if (propertyFound) anchors.push_back({i, valueFound});
    }
    if (anchors.empty() || !props) return After::NextPool;

    const Anchor anchor = anchors.size() == 1 ? anchors.front() : fewestRows(anchors);

    const Criterion& c = criteria[anchor.criterion];
    const QString& walkedColumn = anchor.valueWalk ? kValueAlpha : kProperty;
    const QString& key = anchor.valueWalk ? c.value : c.property;
    // The object's own rows are read through a second cursor, so the walk keeps its place.
    store::RecordsetPtr objectRows;
    trap_([&]() -> Status {
        if (!s_.pools.MyDB) return notSet();
        auto opened = s_.pools.MyDB->openRecordset(QStringLiteral("Props"));
        if (!opened) return opened.status();
        objectRows = std::move(opened.value());
        return useIndex(objectRows, kObjectId);
    });
    trap_([&] { return useIndex(props, walkedColumn); });
    const bool sought = trap_([&] { return props->seek(kEquals, key); });

    while (sought && objectRows && !props->noMatch() && !props->eof() && errorText_.isEmpty()) {
        if (!sameIgnoringCase(textOrEmpty(props, walkedColumn).valueOr({}), key)) break;
        yieldSometimes();
        if (!anchor.valueWalk) {
            if (result_.TotalProperties % 50 == 0 && cancelledByClient()) return After::EndCall;
            if (env_.userCancelFlag) {
                env_.userCancelFlag = false;
                setProperty(QStringLiteral("User Cancel"), QStringLiteral("True"));
                return After::LeaveLoop;
            }
        }
        ++checked_;
        std::int32_t id = 0;
        if (trap_([&]() -> Status {
                Result<std::int32_t> owner = store::longField(props, kObjectId);
                if (!owner) return owner.status();
                id = *owner;
                return Status::ok();
            }) &&
            !hitKeys_.contains(hitKey(pool_, id)) && meetsCriteria(objectRows, id) &&
            trap_([&] { return objects ? objects->seek(kEquals, id) : notSet(); }) && !objects->noMatch()) {
            if (!addCriteriaHit(textOrEmpty(objects, kName).valueOr({}), id, anchor.valueWalk)) return After::EndCall;
        }
        if (!trap_([&] { return props->moveNext(); })) break;
    }
    return After::NextPool;
}

// The anchor whose walk meets the fewest rows. A short look at each (a few dozen rows)
// settles it whenever one criterion is selective; only when none is are the rows counted.
// A glance of a few rows comes first: when some criterion has fewer rows than that, every
// row count under the glance is exact and every other is larger, so the longer look would
// choose the same anchor.
Anchor RecallRun::fewestRows(const std::vector<Anchor>& anchors) {
    constexpr int kGlance = 8;
    constexpr int kLook = 64;
    const store::RecordsetPtr props = s_.pools.PropsRS;
    std::vector<int> rows;
    auto look = [&](int most) {
        rows.clear();
        for (const Anchor& candidate : anchors) {
            const Criterion& c = clause_.criteria[candidate.criterion];
            yieldSometimes();
            const QString& column = candidate.valueWalk ? kValueAlpha : kProperty;
            const QString& key = candidate.valueWalk ? c.value : c.property;
            int n = 0;
            if (trap_([&] { return useIndex(props, column); }) && trap_([&] { return props->seek(kEquals, key); })) {
                while (n < most && !props->noMatch() && !props->eof() &&
                       sameIgnoringCase(textOrEmpty(props, column).valueOr({}), key)) {
                    ++n;
                    if (!trap_([&] { return props->moveNext(); })) break;
                }
            }
            rows.push_back(n);
        }
    };
    look(kGlance);
    if (*std::min_element(rows.begin(), rows.end()) == kGlance) look(kLook);
    if (*std::min_element(rows.begin(), rows.end()) == kLook) {
        for (std::size_t k = 0; k < anchors.size(); ++k) {
            yieldSometimes();
            const Criterion& c = clause_.criteria[anchors[k].criterion];
            const QString condition = anchors[k].valueWalk ? QStringLiteral("Props.ValueAlpha=") + quoted(c.value, u'"')
                                                           : QStringLiteral("Props.Property=") + quoted(c.property, u'"');
            const store::RecordsetPtr count =
                openQuery(QStringLiteral("SELECT count(*) AS [N] FROM Props WHERE ") + condition + u';');
            rows[k] = count ? count->value(QStringLiteral("N")).valueOr(QVariant()).toInt() : 0;
        }
    }
    return anchors[std::size_t(std::min_element(rows.begin(), rows.end()) - rows.begin())];
}

bool RecallRun::addCriteriaHit(const QString& name, std::int32_t id, bool raiseStatus) {
    hitList_.push_back({name, pool_, id, {}});
    hitKeys_.insert(hitKey(pool_, id));
    ++hits_;
    appendRow(QStringLiteral("Name ") + QString::number(hits_), name);
    if (mnp2_.isEmpty()) appendRow(QStringLiteral("Pool ") + QString::number(hits_), poolLabel_);
    return !(raiseStatus && cancelledByClient());
}

After RecallRun::byNameAndCriteria() {
    result_.Name = QStringLiteral("0 ") + mnp1_ + QStringLiteral(" found");
    const qsizetype with = mnp1_.indexOf(QLatin1String("WITH:"), 0, Qt::CaseInsensitive);
    const QString namePart = host::Trim(with < 0 ? mnp1_ : mnp1_.left(with));

    const store::RecordsetPtr objects = s_.pools.ObjectsRS;
    const store::RecordsetPtr props = s_.pools.PropsRS;
    trap_([&] { return useIndex(objects, kName); });
    const bool sought = trap_([&] { return objects ? objects->seek(kEquals, namePart) : notSet(); });
    trap_([&] { return useIndex(props, kObjectId); });
    // The seek finds the name in any letter case; the objects after it count while their
    // name is the same exactly, as for a search by name alone.
    while (sought && !objects->noMatch() && !objects->eof() && errorText_.isEmpty()) {
        Result<std::int32_t> id = store::longField(objects, kObjectId);
        if (!trap_([&] { return id.status(); })) break;
        if (meetsCriteria(props, *id)) {
            const QString name = textOrEmpty(objects, kName).valueOr({});
            if (store::readGadgetById(s_, *id).ok()) {
                result_ = s_.records.WorkGadget;
            } else {
                result_.Name = QStringLiteral("Error Reading: ") + name;
            }
            return After::EndCall;
        }
        if (!trap_([&] { return objects->moveNext(); }) || objects->eof()) break;
        if (textOrEmpty(objects, kName).valueOr({}) != namePart) break;
    }
    return endAtLastOrNamed();
}

After RecallRun::byName() {
    const store::RecordsetPtr objects = s_.pools.ObjectsRS;
    trap_([&] { return useIndex(objects, kName); });
    const bool sought = trap_([&] { return objects ? objects->seek(kEquals, mnp1_) : notSet(); });
    // The first row is the seek's (any letter case); the ones after it count while their
    // name is the request exactly.
    while (sought && !objects->noMatch() && !objects->eof() && errorText_.isEmpty()) {
        Result<std::int32_t> id = store::longField(objects, kObjectId);
        if (!trap_([&] { return id.status(); })) break;
        const QString name = textOrEmpty(objects, kName).valueOr({});
        hitList_.push_back({name, pool_, *id, objects->bookmark().valueOr({})});
        hitKeys_.insert(hitKey(pool_, *id));
        ++hits_;
        if (!trap_([&] { return objects->moveNext(); }) || objects->eof()) break;
        if (textOrEmpty(objects, kName).valueOr({}) != mnp1_) break;
    }
    return After::NextPool;
}

}  // namespace mnemora::commands::recall
