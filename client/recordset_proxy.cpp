/*
 * Forwards each cursor operation of one server recordset to the generated RecordsetProxy and waits
 * for the reply through replyDone or replyValue. Values that come back pass through fromBusValue,
 * so that the empty variant array marking NULL becomes an invalid QVariant. The proxy is the only
 * state held.
 */
#include "client/recordset_proxy.h"

#include "automation/no_eof_macro.h"
#include "client/pending_call.h"
#include "recordset_iface.h"

namespace mnemora::client {

QVariant fromBusValue(const QVariant& value) {
    // Values that are already demarshalled into plain types are returned unchanged.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // Only an av argument can be the NULL marker; other signatures pass through as the raw
    // QDBusArgument.
    if (argument.currentSignature() == QLatin1String("av")) {
        QVariantList list;
        argument >> list;
        // An empty av gives an invalid QVariant, while an av with two items still returns the
        // original QDBusArgument, not the extracted list.
        if (list.isEmpty()) return QVariant();
    }
    return value;
}

namespace {

QVariantList fromBusValues(const QVariantList& values) {
    QVariantList converted;
    converted.reserve(values.size());
    for (const QVariant& value : values) converted.append(fromBusValue(value));
    return converted;
}

}  // namespace

Recordset::Recordset(QDBusConnection bus, const QString& server, const QString& path, int timeoutMs)
    : proxy_(std::make_unique<RecordsetProxy>(server, path, bus)) {
    // Uses the instance's timeout, so a slow GetRows fails with NoReply at the same limit.
    proxy_->setTimeout(timeoutMs);
}

Recordset::~Recordset() = default;

QString Recordset::path() const { return proxy_->path(); }

Status Recordset::moveFirst() { return replyDone(proxy_->MoveFirst()); }
Status Recordset::moveLast() { return replyDone(proxy_->MoveLast()); }
Status Recordset::moveNext() { return replyDone(proxy_->MoveNext()); }
Status Recordset::movePrevious() { return replyDone(proxy_->MovePrevious()); }
Result<bool> Recordset::eof() { return replyValue(proxy_->EOF()); }
Result<bool> Recordset::bof() { return replyValue(proxy_->BOF()); }
Result<int> Recordset::recordCount() { return replyValue(proxy_->RecordCount()); }
Result<QStringList> Recordset::fieldNames() { return replyValue(proxy_->FieldNames()); }

Result<QVariantList> Recordset::values() {
    Result<QVariantList> values = replyValue(proxy_->Values());
    if (!values) return values;
    return fromBusValues(*values);
}

Result<bus::Rows> Recordset::getRows(int rows) {
    Result<bus::Rows> all = replyValue(proxy_->GetRows(rows));
    if (!all) return all;
    // Each row is converted in place, with the same NULL rule as values().
    for (QVariantList& row : *all) row = fromBusValues(row);
    return all;
}

Status Recordset::close() { return replyDone(proxy_->Close()); }

}  // namespace mnemora::client
