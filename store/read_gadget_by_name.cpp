/*
 * Finds an object's row by name on the shared ObjectsRS, then walks forward among rows of that
 * name until one also matches the pattern's Container and Type properties. It hands that row's
 * ObjectID to readGadgetById and copies WorkGadget over the pattern. The criteria are read from
 * the pattern first. The ObjectsRS position is remembered before the seek and restored, index then
 * bookmark, before locks are freed.
 */
#include "store/read_gadget_by_name.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_id.h"
#include "store/recordset_position.h"
#include "store/row_values.h"

#include <optional>

namespace mnemora::store {

namespace {

// A criterion property's value, or nothing when the pattern lacks it or holds it empty.
std::optional<QString> criterion(const Gadget& pattern, const QString& property, RoutineContext& context) {
    // property is const, so the overload that leaves the name unchanged is chosen; a missing
    // property arrives as "NOT FOUND" and is treated like an empty one.
    const QString value = GetMemoryProperty(pattern, property, context);
    if (value.isEmpty() || value == texts::kNotFound) return std::nullopt;
    return value;
}

// Whether text column `field` of the current row is exactly `wanted`; a row whose column
// cannot be read does not match.
bool columnIs(const RecordsetPtr& objects, const QString& field, const QString& wanted) {
    Result<QString> value = textField(objects, field);
    return value && *value == wanted;
}

}  // namespace

Outcome readGadgetByName(Session& session, const QString& name, Gadget& pattern) {
    Trap trap(nullptr);  // failures are skipped without a trace
    Outcome result;
    const std::optional<QString> container = criterion(pattern, QStringLiteral("Container"), session.context);
    const std::optional<QString> type = criterion(pattern, QStringLiteral("Type"), session.context);

    const RecordsetPtr objects = session.pools.ObjectsRS;
    RecordsetPosition saved;
    trap([&] { return rememberPosition(objects, saved); });

    bool found = false;
    if (objects) {
        trap([&] { return objects->setIndex(QStringLiteral("Name")); });
        // found needs both a seek that did not fail and a row that matches the name.
        found = trap([&] { return objects->seek(QStringLiteral("="), name); }) && !objects->noMatch();
    }

    if (!found) {
        pattern.Name.clear();
        result.failure = QStringLiteral("ERROR: Object read failed to locate the object named:") + name;
    } else if (container || type) {
        // With name Pump, container Lab and type Valve, the text becomes "ERROR: Read failed to
        // locate object: Pump Cont: Lab Type:Valve".
        QString failure = QStringLiteral("ERROR: Read failed to locate object: ") + name;
        if (container && type) {
            failure += QStringLiteral(" Cont: ") + *container + QStringLiteral(" Type:") + *type;
        } else if (type) {
            failure += QStringLiteral(" of Type: ") + *type;
        } else {
            failure += QStringLiteral(" in container: ") + *container;
        }
        // The rows of one name follow each other in the index; the seek found the first.
        for (;;) {
            const bool typeMatches = !type || columnIs(objects, QStringLiteral("Type"), *type);
            const bool containerMatches = !container || columnIs(objects, QStringLiteral("Container"), *container);
            if (typeMatches && containerMatches) break;
            const bool moved = trap([&] { return objects->moveNext(); });
            // The walk ends without a match when moving fails, when the end is passed, or when the
            // next row's name differs or cannot be read.
            if (!moved || objects->eof() || !columnIs(objects, QStringLiteral("Name"), name)) {
                result.failure = failure;
                break;
            }
        }
    }

    if (result.ok()) {
        // id stays 0 if ObjectID cannot be read, and 0 is then what is read by identifier.
        std::int32_t id = 0;
        trap([&]() -> Status {
            Result<std::int32_t> value = longField(objects, QStringLiteral("ObjectID"));
            if (!value) return value.status();
            id = *value;
            return Status::ok();
        });
        result = readGadgetById(session, id);
        // The pattern is overwritten only after a successful read; otherwise it keeps its own
        // fields.
        if (result.ok()) pattern = session.records.WorkGadget;
    }

    trap([&] { return restoreIndex(objects, saved); });
    trap([&] { return restoreBookmark(objects, saved); });
    session.freeLocks();
    return result;
}

QString ReadGadgetByName(Session& session, const QString& name, Gadget& pattern) {
    return readGadgetByName(session, name, pattern).text();
}

}  // namespace mnemora::store
