// ForwardingRecordset: a recordset that passes every call on to a real one. Tests derive
// from it and override the one or two calls they want to watch or make fail.
#pragma once

#include "engine/recordset.h"

#include <memory>

namespace mnemora::testing {

class ForwardingRecordset : public engine::Recordset {
public:
    // inner_ is shared, so the wrapped recordset lives as long as any wrapper that holds it. It
    // must not be null, since every method dereferences it without a check.
    explicit ForwardingRecordset(std::shared_ptr<engine::Recordset> inner) : inner_(std::move(inner)) {}

    // Each method returns the inner recordset's result unchanged. A derived class that overrides
    // one call, such as setValue, still sees the inner index, position, bookmarks and edit mode.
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
    Result<int> recordCount() override { return inner_->recordCount(); }
    Result<engine::Bookmark> bookmark() const override { return inner_->bookmark(); }
    Status setBookmark(const engine::Bookmark& bookmark) override { return inner_->setBookmark(bookmark); }
    engine::Bookmark lastModified() const override { return inner_->lastModified(); }
    Status addNew() override { return inner_->addNew(); }
    Status edit() override { return inner_->edit(); }
    Status update() override { return inner_->update(); }
    Status cancelUpdate() override { return inner_->cancelUpdate(); }
    Status remove() override { return inner_->remove(); }
    engine::EditMode editMode() const override { return inner_->editMode(); }
    // The lock mode is passed on as given, so the wrapper keeps no lock state of its own.
    void setLockEdits(bool pessimistic) override { inner_->setLockEdits(pessimistic); }
    Result<QVariant> value(const QString& field) const override { return inner_->value(field); }
    Status setValue(const QString& field, const QVariant& value) override { return inner_->setValue(field, value); }
    Result<int> fieldSize(const QString& field) const override { return inner_->fieldSize(field); }
    // getRows moves through the inner recordset, so position and eof seen through the wrapper
    // follow it.
    Result<QList<QVariantList>> getRows(int rows) override { return inner_->getRows(rows); }
    void close() override { inner_->close(); }

protected:
    // Protected, so an override can do its own check or failure and then pass the call on to the
    // inner recordset.
    std::shared_ptr<engine::Recordset> inner_;
};

}  // namespace mnemora::testing
