/*
 * Builds each named engine error from its classic fault, passing the item the message names
 * (field, path, item) as an argument and any free-form detail separately.
 */
#include "engine/errors.h"

namespace mnemora::engine::errors {

using classic::Fault;

Error noCurrentRecord() { return classic::error(Fault::NoCurrentRecord); }
Error noTransaction() { return classic::error(Fault::NoTransaction); }
// The message takes no argument; the optional detail only adds text.
Error locked(const QString& detail) { return classic::error(Fault::Locked, {}, detail); }
Error fieldTooSmall(const QString& field) { return classic::error(Fault::FieldTooSmall, {field}); }
Error itemNotFound(const QString& item) { return classic::error(Fault::ItemNotFound, {item}); }
Error objectInvalid() { return classic::error(Fault::ObjectInvalid); }
Error objectNotSet() { return classic::error(Fault::ObjectNotSet); }
Error updateWithoutEdit() { return classic::error(Fault::UpdateWithoutEdit); }
Error recordDeleted() { return classic::error(Fault::RecordDeleted); }
// Fault::ReadOnly, whose number errors.h exposes as kCannotUpdate.
Error readOnly() { return classic::error(Fault::ReadOnly); }
Error invalidOperation(const QString& what) { return classic::error(Fault::InvalidOperation, {what}); }
Error badAccount() { return classic::error(Fault::BadAccount); }
// Uses the engine's own file-not-found fault, which errors.h numbers apart from FileNotFound.
Error fileNotFound(const QString& path) { return classic::error(Fault::FileNotFoundEngine, {path}); }
Error subscriptOutOfRange() { return classic::error(Fault::SubscriptOutOfRange); }
Error overflow() { return classic::error(Fault::Overflow); }
Error numericOverflow(const QString& field) { return classic::error(Fault::NumericOverflow, {field}); }
Error typeMismatch(const QString& field) { return classic::error(Fault::FieldTypeMismatch, {field}); }
// Writing a counter reports the column as not updatable, naming it.
Error counterReadOnly(const QString& field) { return classic::error(Fault::FieldNotUpdatable, {field}); }
// `what` is the message argument; `detail` travels beside it.
Error syntax(const QString& what, const QString& detail) { return classic::error(Fault::Syntax, {what}, detail); }
Error engine(const QString& what, const QString& detail) { return classic::error(Fault::Engine, {what}, detail); }

}  // namespace mnemora::engine::errors
