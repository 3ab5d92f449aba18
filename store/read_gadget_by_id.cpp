/*
 * Reads one object and its properties into the session's WorkGadget through ByIdReader. Every
 * database step runs inside one Trap, so a failing step is logged with the identifier and the next
 * step still runs. run() resets WorkGadget, remembers where ObjectsRS and PropsRS stand, and seeks
 * the object unless ObjectsRS already stands on it. It then reads the Objects row and a query over
 * props, puts both recordsets back and frees locks. readGadgetById answers with an Outcome, and
 * ReadGadgetByID turns that into text.
 */
#include "store/read_gadget_by_id.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "store/recordset_position.h"
#include "store/row_values.h"

namespace mnemora::store {

namespace {

constexpr auto kTrapped = "Trapped ReadGadgetByID Error";
constexpr auto kNotLocated = "Object read failed to locate the object #: ";

// Stores a field read into `target`, or passes the read's failure on.
template <typename T, typename U>
Status take(Result<U> value, T& target) {
    if (!value) return value.status();
    target = std::move(*value);
    return Status::ok();
}

// Stores a field read into entry `k` of `array`.
template <typename T, typename U>
Status takeAt(Result<U> value, DynamicArray<T>& array, int k) {
    if (!value) return value.status();
    if (!array.set(k, std::move(*value))) return engine::errors::subscriptOutOfRange();
    return Status::ok();
}

// A reader is built for a single run() call and keeps a reference to the session's WorkGadget, so
// everything it reads lands directly in the shared record.
class ByIdReader {
public:
    ByIdReader(Session& session, std::int32_t id)
        : s_(session),
          id_(id),
          work_(session.records.WorkGadget),
          objects_(session.pools.ObjectsRS),
          props_(session.pools.PropsRS),
          trap_([this](const Error& error) { trapped(error); }) {}

    Outcome run() {
        // work_ refers to WorkGadget itself, so after this reset a failed locate leaves WorkGadget
        // equal to BlankObject, and a field whose read fails keeps its blank value.
        work_ = s_.records.BlankObject;
        // Positions are taken before any seek, so the restore steps at the end can return the
        // caller's index and row even when the read fails midway.
        trap_([&] { return rememberPosition(objects_, objectsAt_); });
        trap_([&] { return rememberPosition(props_, propsAt_); });
        Outcome status;

        // A caller that has just found the row (a seek, a walk) spares the second seek.
        if (!standsOnObject()) {
            // With no ObjectsRS each step fails into the trap, and the check below then reports
            // the object as not located.
            trap_([&] { return objects_ ? objects_->setIndex(QStringLiteral("PrimaryKey")) : notSet(); });
            trap_([&] { return objects_ ? objects_->seek(QStringLiteral("="), id_) : notSet(); });
        }
        // Checked again after the seek: a seek that finds nothing leaves a row with another
        // ObjectID, or no row at all, and both count as not located.
        if (!standsOnObject()) {
            const QString text = QLatin1String(kNotLocated) + QString::number(id_);
            s_.context.traceEntry(QStringLiteral("NT ReadGadgetByID Error"), text);
            s_.context.errorEntry(QStringLiteral("NT RedGadgetByID Error"), text);
            status.failure = QStringLiteral("ERROR: ") + text;
        } else {
            readHeader();
            s_.freeLocks();
            readProperties();
        }

        // For each recordset the index is restored before the bookmark, so the remembered bookmark
        // is applied last and decides the row.
        trap_([&] { return restoreIndex(objects_, objectsAt_); });
        trap_([&] { return restoreBookmark(objects_, objectsAt_); });
        trap_([&] { return restoreIndex(props_, propsAt_); });
        trap_([&] { return restoreBookmark(props_, propsAt_); });
        s_.freeLocks();
        return status;
    }

private:
    // For id 42 the recorded text is "42 / " followed by the error's description.
    void trapped(const Error& error) {
        const QString text = QString::number(id_) + QStringLiteral(" / ") + error.description;
        s_.context.traceEntry(QLatin1String(kTrapped), text);
        s_.context.errorEntry(QLatin1String(kTrapped), text);
    }

    // Whether ObjectsRS stands on the object; a row that cannot be read counts as another.
    bool standsOnObject() {
        bool on = false;
        trap_([&]() -> Status {
            Result<std::int32_t> current = longField(objects_, QStringLiteral("ObjectID"));
            if (!current) return current.status();
            on = *current == id_;
            return Status::ok();
        });
        return on;
    }

    void readHeader() {
        trap_([&] { return take(longField(objects_, QStringLiteral("ObjectID")), work_.ObjectID); });
        trap_([&] { return take(shortField(objects_, QStringLiteral("Level")), work_.Level); });
        trap_([&] { return take(textField(objects_, QStringLiteral("GAppName")), work_.GAppName); });
        trap_([&] { return take(textField(objects_, QStringLiteral("Container")), work_.Container); });
        trap_([&] { return take(textField(objects_, QStringLiteral("Type")), work_.Type); });
        trap_([&] { return take(textField(objects_, QStringLiteral("Name")), work_.Name); });
    }

    void readProperties() {
        RecordsetPtr rows;
        trap_([&]() -> Status {
            if (!s_.pools.MyDB) return engine::errors::objectNotSet();
            auto opened =
                s_.pools.MyDB->openRecordset(QStringLiteral("select * from props where props.objectid=") +
                                                 QString::number(id_) + QStringLiteral(" order by props.propertyID;"),
                                             engine::RecordsetType::Dynaset);
            return take(std::move(opened), rows);
        });
        // Sized first so that every array is dimensioned once; the count is 32-bit, so an
        // object of any size comes back whole.
        trap_([&] { return rows ? rows->moveLast() : notSet(); });
        // n stays 0 when there is no recordset or its count fails, so the gadget then comes back
        // with no properties.
        int n = 0;
        trap_([&]() -> Status {
            if (!rows) return engine::errors::objectNotSet();
            const Result<int> count = rows->recordCount();
            if (!count) return count.status();
            n = *count;
            return Status::ok();
        });
        work_.TotalProperties = n;
        work_.PropertyID.redim(n);
        redimPropertyArrays(work_, n, Redim::Fresh);
        if (n == 0) return;

        // If moving to the first row fails, the arrays stay at size n and hold the blanks from the
        // fresh redim.
        if (!trap_([&] { return rows->moveFirst(); })) return;
        // The loop stops early at the end of the rows; entries after the last row read keep their
        // blanks, while TotalProperties still says n.
        for (int k = 1; k <= n && !rows->eof(); ++k) {
            trap_([&] { return takeAt(longField(rows, QStringLiteral("PropertyID")), work_.PropertyID, k); });
            trap_([&] { return takeAt(textField(rows, QStringLiteral("Property")), work_.Propity, k); });
            trap_([&] { return takeAt(textField(rows, QStringLiteral("ValueAlpha")), work_.ValueAlpha, k); });
            trap_([&] { return takeAt(doubleField(rows, QStringLiteral("ValueNum")), work_.ValueNum, k); });
            trap_([&] { return takeAt(textField(rows, QStringLiteral("PropSource")), work_.PropSource, k); });
            trap_([&] { return takeAt(shortField(rows, QStringLiteral("PropType")), work_.PropType, k); });
            if (!trap_([&] { return rows->moveNext(); })) break;
        }
    }

    Session& s_;
    std::int32_t id_;
    Gadget& work_;
    RecordsetPtr objects_;
    RecordsetPtr props_;
    RecordsetPosition objectsAt_;
    RecordsetPosition propsAt_;
    Trap trap_;
};

}  // namespace

Outcome readGadgetById(Session& session, std::int32_t id) { return ByIdReader(session, id).run(); }

QString ReadGadgetByID(Session& session, std::int32_t id) { return readGadgetById(session, id).text(); }

}  // namespace mnemora::store
