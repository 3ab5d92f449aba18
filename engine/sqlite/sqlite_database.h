// SqliteDatabase: an open database file of a workspace. Table names open table-type
// recordsets; dialect SQL opens dynasets or runs through Execute; client SELECT text runs
// under the client guard.
#pragma once

#include "engine/database.h"
#include "engine/sqlite/client_select.h"
#include "engine/sqlite/connection.h"
#include "engine/sqlite/query_shape.h"

namespace mnemora::engine::sqlite {

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(QString name, std::shared_ptr<Connection> connection, ClientSelectLimits limits = {});
    ~SqliteDatabase() override;

    QString name() const override { return name_; }
    Result<std::shared_ptr<Recordset>> openRecordset(const QString& source, RecordsetType type) override;
    Status execute(const QString& sql) override;
    Result<std::shared_ptr<Recordset>> openClientSelect(const QString& sql) override;
    Status close() override;
    bool isOpen() const override { return connection_ && connection_->isOpen(); }
    Status setDurability(Durability durability) override;
    Result<Durability> durability() override;
    Result<bool> writeLockHeldElsewhere() override;

    const std::shared_ptr<Connection>& connection() const { return connection_; }

private:
    // The SQLite shape of a query, translated once per shape of its text (see QueryShape).
    Result<QueryShape> translatedShape(const QString& source);

    QString name_;
    std::shared_ptr<Connection> connection_;
    ClientSelectLimits limits_;
    QHash<QString, QString> translatedShapes_;  // shape of the source -> shape of its translation
};

}  // namespace mnemora::engine::sqlite
