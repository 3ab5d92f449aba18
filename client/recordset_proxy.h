// Recordset: the client's view of a recordset the server exported for a "SELECT " result
// (a Gadget whose RS is not "/"). Field values come as QVariants; a NULL is an invalid
// QVariant. The server keeps the rows until close() or the end of the instance.
#pragma once

#include "automation/bus_types.h"
#include "base/status.h"

#include <QDBusConnection>
#include <QStringList>

#include <memory>

class RecordsetProxy;

namespace mnemora::client {

class Recordset {
public:
    Recordset(QDBusConnection bus, const QString& server, const QString& path, int timeoutMs);
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    QString path() const;

    Status moveFirst();
    Status moveLast();
    // REQUIRES: not at EOF (the server answers "No current record." otherwise).
    Status moveNext();
    Status movePrevious();
    Result<bool> eof();
    Result<bool> bof();
    Result<int> recordCount();
    Result<QStringList> fieldNames();
    // The current row, in fieldNames() order.
    Result<QVariantList> values();
    // At most `rows` rows from the current one on; the current row moves past them. Fewer
    // rows than asked (and not EOF) means the rest did not fit in one message.
    Result<bus::Rows> getRows(int rows);
    Status close();

private:
    std::unique_ptr<RecordsetProxy> proxy_;
};

// A value as the server sent it, with the empty av that stands for NULL made invalid.
QVariant fromBusValue(const QVariant& value);

}  // namespace mnemora::client
