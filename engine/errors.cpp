#include "engine/errors.h"

namespace mnemora::engine::errors {

Error noCurrentRecord() { return {kNoCurrentRecord, QStringLiteral("No current record.")}; }

Error noTransaction() {
    return {kNoTransaction,
            QStringLiteral("You tried to commit or rollback a transaction without first beginning a transaction.")};
}

Error locked(const QString& detail) {
    return {kLockedByOther,
            QStringLiteral("Couldn't update; currently locked by another session on this machine."), detail};
}

Error fieldTooSmall(const QString& field) {
    return {kFieldTooSmall,
            QStringLiteral("The field '%1' is too small to accept the amount of data you attempted to add. "
                           "Try inserting or pasting less data.")
                .arg(field)};
}

Error itemNotFound(const QString& item) {
    return {kItemNotFound, QStringLiteral("Item '%1' not found in this collection.").arg(item)};
}

Error objectInvalid() { return {kObjectInvalid, QStringLiteral("Object is invalid or not Set.")}; }

Error objectNotSet() { return {kObjectNotSet, QStringLiteral("Object variable or With block variable not set")}; }

Error updateWithoutEdit() {
    return {kUpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit.")};
}

Error recordDeleted() { return {kRecordDeleted, QStringLiteral("Record is deleted.")}; }

Error readOnly() { return {kCannotUpdate, QStringLiteral("Cannot update. Database or object is read-only.")}; }

Error invalidOperation(const QString& what) {
    return {kInvalidOperation, QStringLiteral("Invalid operation: %1").arg(what)};
}

Error badAccount() {
    return {kBadAccount, QStringLiteral("Not a valid account name or password.")};
}

Error fileNotFound(const QString& path) {
    return {kFileNotFoundEngine, QStringLiteral("Couldn't find file '%1'.").arg(path)};
}

Error subscriptOutOfRange() { return {kSubscriptOutOfRange, QStringLiteral("Subscript out of range")}; }

Error overflow() { return {kOverflow, QStringLiteral("Overflow")}; }

Error numericOverflow(const QString& field) {
    return {kNumericOverflow, QStringLiteral("Numeric field overflow in '%1'.").arg(field)};
}

Error syntax(const QString& what, const QString& detail) {
    return {kSyntax, QStringLiteral("Syntax error in query: %1").arg(what), detail};
}

Error engine(const QString& what, const QString& detail) { return {kEngine, what, detail}; }

}  // namespace mnemora::engine::errors
