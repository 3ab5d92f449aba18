/*
 * Serves one engine recordset over the bus. Each method first checks that the caller is the owning
 * connection, then forwards to the engine, turning failed results into error replies through fail.
 * Field values pass through toBusValue so that each one has a D-Bus form. GetRows pulls rows in
 * batches and rewinds to a bookmark when a batch would push the reply past the configured message
 * size.
 */
#include "automation/recordset_object.h"

#include "automation/bus_errors.h"
#include "automation/error_reply.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>

namespace mnemora::automation {

namespace {

// Rows are read in batches so that one GetRows never builds an answer the bus refuses: it
// returns fewer rows (and stays before the rest) once the next batch would not fit.
constexpr int kBatchRows = 256;

}  // namespace

// D-Bus has no null and no float: a missing value becomes an empty list, and a float is widened to
// double. Dates and times become ISO text, and any other unlisted type becomes its string form.
QVariant toBusValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QVariant::fromValue(QVariantList());
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value;
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODate);
    case QMetaType::Float:
        return value.toDouble();
    default:
        return value.toString();
    }
}

RecordsetObject::RecordsetObject(QString owner, std::shared_ptr<engine::Recordset> recordset,
                                 const ServerConfig& config, std::function<void()> onClose)
    : owner_(std::move(owner)), recordset_(std::move(recordset)), config_(config), onClose_(std::move(onClose)) {}

// Compares the calling message's sender with the stored owner. On a mismatch it replies NotOwner,
// and the callers return an empty, false or zero value.
bool RecordsetObject::admit() {
    if (message().service() == owner_) return true;
    replyError(*this, bus::errors::kNotOwner,
               QStringLiteral("This recordset belongs to another client connection"));
    return false;
}

void RecordsetObject::fail(const Error& error) {
    replyError(*this, bus::errors::kFailed, error);
}

void RecordsetObject::run(const Status& status) {
    if (!status) fail(status.error());
}

void RecordsetObject::MoveFirst() {
    if (admit()) run(recordset_->moveFirst());
}

void RecordsetObject::MoveNext() {
    if (admit()) run(recordset_->moveNext());
}

void RecordsetObject::MovePrevious() {
    if (admit()) run(recordset_->movePrevious());
}

void RecordsetObject::MoveLast() {
    if (admit()) run(recordset_->moveLast());
}

bool RecordsetObject::EOF() { return admit() && recordset_->eof(); }

bool RecordsetObject::BOF() { return admit() && recordset_->bof(); }

// When the engine cannot count, this yields 0 with no error reply.
int RecordsetObject::RecordCount() { return admit() ? recordset_->recordCount().valueOr(0) : 0; }

QStringList RecordsetObject::FieldNames() { return admit() ? recordset_->fieldNames() : QStringList(); }

QVariantList RecordsetObject::Values() {
    if (!admit()) return {};
    QVariantList values;
    for (const QString& field : recordset_->fieldNames()) {
        Result<QVariant> value = recordset_->value(field);
        if (!value) {
            fail(value.error());
            return {};
        }
        values.append(toBusValue(*value));
    }
    return values;
}

// The size starts at 64 for the reply's own framing. Each batch is converted whole before its size
// is tested, so rows join the answer only a whole batch at a time. Asking for 600 reads 256, 256
// and 88. If the third batch would cross maxMessageBytes, the answer holds 512 rows and the cursor
// moves back before the last 88.
bus::Rows RecordsetObject::GetRows(int rows) {
    if (!admit()) return {};
    bus::Rows all;
    qint64 size = 64;
    while (rows > 0 && !recordset_->eof()) {
        Result<engine::Bookmark> before = recordset_->bookmark();
        Result<QList<QVariantList>> batch = recordset_->getRows(std::min(rows, kBatchRows));
        if (!batch) {
            fail(batch.error());
            return {};
        }
        // An empty batch ends the loop even when eof is not yet reported, so the loop cannot spin.
        if (batch->isEmpty()) break;
        qint64 batchSize = 0;
        bus::Rows converted;
        for (const QVariantList& row : *batch) {
            QVariantList values;
            for (const QVariant& value : row) values.append(toBusValue(value));
            batchSize += bus::wireSize(values);
            converted.append(values);
        }
        if (size + batchSize > config_.maxMessageBytes) {
            // Stay before the rows that did not fit, so that the next GetRows returns them.
            if (before) (void)recordset_->setBookmark(*before);
            break;
        }
        size += batchSize;
        all.append(converted);
        rows -= static_cast<int>(batch->size());
    }
    return all;
}

// onClose runs last because the owner then deletes this object; nothing may touch members after
// it.
void RecordsetObject::Close() {
    if (!admit()) return;
    recordset_->close();
    if (onClose_) onClose_();
}

}  // namespace mnemora::automation
