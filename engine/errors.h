// The engine's errors, by name. Numbers and texts come from the classic table in base/;
// where the server tests a description (for example "No current record." or a commit text
// containing "You tried"), the table's text is the one it expects.
#pragma once

#include "base/classic_errors.h"

namespace mnemora::engine::errors {

// Numbers callers compare against an Error's number, computed at compile time from the same
// classic table the factories use, so they cannot drift from the errors raised; classic::number
// must therefore be usable in a constant expression.
enum Number : int {
    kOverflow = classic::number(classic::Fault::Overflow),
    kSubscriptOutOfRange = classic::number(classic::Fault::SubscriptOutOfRange),
    kFileNotFound = classic::number(classic::Fault::FileNotFound),
    kObjectNotSet = classic::number(classic::Fault::ObjectNotSet),
    kNoCurrentRecord = classic::number(classic::Fault::NoCurrentRecord),
    kDuplicateKey = classic::number(classic::Fault::DuplicateKey),
    // A separate fault from kFileNotFound; fileNotFound() raises this one.
    kFileNotFoundEngine = classic::number(classic::Fault::FileNotFoundEngine),
    kBadAccount = classic::number(classic::Fault::BadAccount),
    kNoTransaction = classic::number(classic::Fault::NoTransaction),
    // The number of Fault::ReadOnly, the fault readOnly() raises and a PostgreSQL read-only
    // failure maps to.
    kCannotUpdate = classic::number(classic::Fault::ReadOnly),
    kCannotOpen = classic::number(classic::Fault::CannotOpenOrWrite),
    kSyntax = classic::number(classic::Fault::Syntax),
    kRecordDeleted = classic::number(classic::Fault::RecordDeleted),
    kUpdateWithoutEdit = classic::number(classic::Fault::UpdateWithoutEdit),
    kFieldTooSmall = classic::number(classic::Fault::FieldTooSmall),
    kTableNotFound = classic::number(classic::Fault::TableNotFound),
    // Raised by locked(), and by PostgreSQL lock timeouts, deadlocks and serialisation failures.
    kLockedByOther = classic::number(classic::Fault::Locked),
    kItemNotFound = classic::number(classic::Fault::ItemNotFound),
    kNoIndex = classic::number(classic::Fault::NoIndex),
    kNumericOverflow = classic::number(classic::Fault::NumericOverflow),
    kNotReadOnlySelect = classic::number(classic::Fault::NotReadOnlySelect),
    kQueryTooComplex = classic::number(classic::Fault::QueryTooComplex),
    // Fault::QueryStopped, which a PostgreSQL query cancellation maps to.
    kQueryCancelled = classic::number(classic::Fault::QueryStopped),
    kObjectInvalid = classic::number(classic::Fault::ObjectInvalid),
    kInvalidOperation = classic::number(classic::Fault::InvalidOperation),
    kEngine = classic::number(classic::Fault::Engine),
};

Error noCurrentRecord();
Error noTransaction();
// `detail` adds text to the message; it is not a message argument.
Error locked(const QString& detail = {});
Error fieldTooSmall(const QString& field);
Error itemNotFound(const QString& item);
Error objectInvalid();
Error objectNotSet();
Error updateWithoutEdit();
Error recordDeleted();
Error readOnly();
Error invalidOperation(const QString& what);
Error badAccount();
Error fileNotFound(const QString& path);
Error subscriptOutOfRange();
Error overflow();
Error numericOverflow(const QString& field);
Error typeMismatch(const QString& field);
Error counterReadOnly(const QString& field);  // a counter column cannot be written
// `what` fills the message; `detail` adds server text, such as the PostgreSQL error message.
Error syntax(const QString& what, const QString& detail = {});
// `what` is the message argument; `detail` carries the context, for PostgreSQL the failing SQL.
Error engine(const QString& what, const QString& detail = {});

}  // namespace mnemora::engine::errors
