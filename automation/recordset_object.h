// RecordsetObject: a read-only recordset of a "SELECT " result, exported on the bus for the
// instance whose result carried it. Only the owning connection may call it. It stays until
// the client closes it or the instance ends; engine failures reach the caller as
// io.mnemora.Error.Failed with the engine's description and number in its message.
#pragma once

#include "automation/no_eof_macro.h"

#include "automation/bus_types.h"
#include "automation/server_config.h"
#include "engine/recordset.h"

#include <QDBusContext>
#include <QObject>

#include <functional>
#include <memory>

namespace mnemora::automation {

class RecordsetObject final : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // `onClose` runs when the client closes it; the owner then unexports and deletes it.
    RecordsetObject(QString owner, std::shared_ptr<engine::Recordset> recordset, const ServerConfig& config,
                    std::function<void()> onClose);

    const std::shared_ptr<engine::Recordset>& recordset() const { return recordset_; }

    // io.mnemora.Recordset
    void MoveFirst();
    void MoveNext();
    void MovePrevious();
    void MoveLast();
    bool EOF();
    bool BOF();
    int RecordCount();
    QStringList FieldNames();
    QVariantList Values();
    bus::Rows GetRows(int rows);
    void Close();

private:
    bool admit();
    void fail(const Error& error);
    void run(const Status& status);

    QString owner_;
    std::shared_ptr<engine::Recordset> recordset_;
    const ServerConfig& config_;
    std::function<void()> onClose_;
};

// A field value as the bus carries it: NULL as an empty av, dates as ISO text.
QVariant toBusValue(const QVariant& value);

}  // namespace mnemora::automation
