// CountingRecordset: a recordset that passes every call on to a real one and counts the rows
// it writes, so a test can tell "nothing was written" from "the same values were written
// again", and can look at the pool from outside just before a given row is saved.
#pragma once

#include "engine/recordset.h"

#include <functional>
#include <memory>

namespace mnemora::testing {

class CountingRecordset final : public engine::Recordset {
public:
    explicit CountingRecordset(std::shared_ptr<engine::Recordset> inner) : inner_(std::move(inner)) {}

    int writes = 0;  // successful Update and Delete calls
    // Runs before every Update, with the number of this Update call (from 1).
    std::function<void(int call)> beforeUpdate;

    engine::RecordsetType type() const override { return inner_->type(); }
    QStringList fieldNames() const override { return inner_->fieldNames(); }
    QString index() const override { return inner_->index(); }
    Status setIndex(const QString& name) override { return inner_->setIndex(name); }
    Status seek(const QString& comparison, const QVariant& key) override { return inner_->seek(comparison, key); }
    bool noMatch() const override { return inner_->noMatch(); }
    Status moveFirst() override { return inner_->moveFirst(); }
    Status moveLast() override { return inner_->moveLast(); }
    Status moveNext() override { return inner_->moveNext(); }
    Status movePrevious() override { return inner_->movePrevious(); }
    Status move(int rows) override { return inner_->move(rows); }
    bool eof() const override { return inner_->eof(); }
    bool bof() const override { return inner_->bof(); }
    int recordCount() override { return inner_->recordCount(); }
    Result<engine::Bookmark> bookmark() const override { return inner_->bookmark(); }
    Status setBookmark(const engine::Bookmark& bookmark) override { return inner_->setBookmark(bookmark); }
    engine::Bookmark lastModified() const override { return inner_->lastModified(); }
    Status addNew() override { return inner_->addNew(); }
    Status edit() override { return inner_->edit(); }
    Status update() override {
        if (beforeUpdate) beforeUpdate(++updates_);
        return counted(inner_->update());
    }
    Status cancelUpdate() override { return inner_->cancelUpdate(); }
    Status remove() override { return counted(inner_->remove()); }
    engine::EditMode editMode() const override { return inner_->editMode(); }
    void setLockEdits(bool pessimistic) override { inner_->setLockEdits(pessimistic); }
    Result<QVariant> value(const QString& field) const override { return inner_->value(field); }
    Status setValue(const QString& field, const QVariant& value) override { return inner_->setValue(field, value); }
    Result<int> fieldSize(const QString& field) const override { return inner_->fieldSize(field); }
    Result<QList<QVariantList>> getRows(int rows) override { return inner_->getRows(rows); }
    void close() override { inner_->close(); }

private:
    Status counted(Status status) {
        if (status.isOk()) ++writes;
        return status;
    }

    std::shared_ptr<engine::Recordset> inner_;
    int updates_ = 0;
};

}  // namespace mnemora::testing
