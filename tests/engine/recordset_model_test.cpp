// Drives random seeks, moves, bookmarks and edits through table-type recordsets on each
// index and checks every step against a simple ordered model of the table. Keys differ
// in letter case and repeat; some are null; a second recordset and a second connection
// write while the first one walks. Rows read ahead must never be served after this
// connection wrote, or after the engine was asked to refresh its cache.
#include "engine_fixture.h"

#include "engine/errors.h"

#include <algorithm>
#include <map>
#include <random>

namespace mnemora::engine::testing {
namespace {

// An invalid QVariant name stands for a null Name.
struct ModelRow {
    qint64 id = 0;
    QVariant name;
};

// The engine's order: null keys first, then text by its upper-casing (ASCII letters then
// written small, so "_" sorts before letters as it did), then row id.
std::string foldedKey(const QString& text) {
    // Qt's toUpper applies full case mapping, so "Straße" becomes "STRASSE" and "ılık" becomes
    // "ILIK". Each pair then folds to one key and counts as a duplicate.
    QString upper = text.toUpper();
    for (QChar& c : upper) {
        // Writing A to Z small puts "_" before letters. "_X" becomes "_x", and '_' (0x5F) sorts
        // before 'a' (0x61), so "_x" comes before "a".
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    }
    return upper.toStdString();
}

// The defaulted comparison orders by notNull, then folded, then id. Nulls (notNull false) come
// first, and equal folded keys such as "alpha", "ALPHA" and "Alpha" fall back to id order.
struct ModelKey {
    bool notNull = false;
    std::string folded;
    qint64 id = 0;
    auto operator<=>(const ModelKey&) const = default;
};

// Keeps the rows by id and the walker's position as the key it last stood on. Moves are computed
// from that key over a freshly sorted key list, so they stay right after the current row is
// deleted or re-keyed.
class Model {
public:
    // None follows a failed seek, where no move is allowed. Deleted follows removing the current
    // row: the position still holds its key, but there is no current record.
    enum class State { Row, Eof, Bof, None, Deleted };

    explicit Model(bool byName) : byName_(byName) {}

    ModelKey keyOf(const ModelRow& row) const {
        // On the primary-key index every key is non-null with an empty folded part, so order is by
        // id alone.
        if (!byName_) return {true, {}, row.id};
        const bool notNull = row.name.isValid();
        return {notNull, notNull ? foldedKey(row.name.toString()) : std::string(), row.id};
    }
    // Rebuilt and sorted on every call, which keeps the model simple at the few dozen rows the
    // walk reaches.
    std::vector<ModelKey> sorted() const {
        std::vector<ModelKey> keys;
        for (const auto& [id, row] : rows) keys.push_back(keyOf(row));
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // The row must exist, because rows.at throws otherwise.
    void land(qint64 id) {
        state = State::Row;
        current = keyOf(rows.at(id));
    }
    // Returns false where the engine must fail with "No current record.".
    bool first() {
        auto keys = sorted();
        // empty records that this EOF came from an empty table. The end-of-step check then also
        // expects BOF.
        if (keys.empty()) return state = State::Eof, empty = true, false;
        land(keys.front().id);
        return true;
    }
    bool last() {
        auto keys = sorted();
        if (keys.empty()) return state = State::Eof, empty = true, false;
        land(keys.back().id);
        return true;
    }
    bool next() {
        // Moving next from EOF, or after a failed seek, must fail. From BOF it behaves like
        // moveFirst.
        if (state == State::None || state == State::Eof) return false;
        if (state == State::Bof) return first();
        auto keys = sorted();
        // upper_bound finds the first key strictly after current, so it works from a deleted row
        // whose key is no longer in the list.
        auto it = std::upper_bound(keys.begin(), keys.end(), current);
        if (it == keys.end()) state = State::Eof, empty = false;
        else land(it->id);
        return true;
    }
    bool previous() {
        if (state == State::None || state == State::Bof) return false;
        if (state == State::Eof) return last();
        auto keys = sorted();
        // lower_bound finds the first key not below current, and the one before it is the previous
        // row. When there is none, the walker reaches BOF.
        auto it = std::lower_bound(keys.begin(), keys.end(), current);
        if (it == keys.begin()) state = State::Bof;
        else land(std::prev(it)->id);
        return true;
    }
    void seek(const QString& key) {
        for (const auto& k : sorted()) {
            // By name, a seek matches folded text and lands on the first match in sort order,
            // which is the lowest id among case variants. By primary key, it compares the decimal
            // id, so "70" or a removed id finds nothing.
            if (byName_ ? (k.notNull && k.folded == foldedKey(key)) : QString::number(k.id) == key) {
                noMatch = false;
                return land(k.id);
            }
        }
        noMatch = true;
        state = State::None;
    }

    std::map<qint64, ModelRow> rows;
    State state = State::None;
    ModelKey current;
    bool noMatch = false;
    bool empty = false;

private:
    bool byName_;
};

// Each instance runs one backend with one index name, either Name or PrimaryKey.
class RecordsetModelTest : public EngineFixture,
                           public ::testing::WithParamInterface<std::tuple<Backend, const char*>> {
protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

TEST_P(RecordsetModelTest, RandomWalkMatchesModel) {
    const QString indexName = QString::fromLatin1(std::get<1>(GetParam()));
    const bool byName = indexName == QLatin1String("Name");
    // Case variants, ß against SS and dotless ı make many names fold to the same key, which tests
    // duplicate handling on the Name index.
    const QStringList names{"alpha", "ALPHA", "Alpha", "beta", "Beta", "gamma", "a", "B", "zeta", "Zeta", "mu",
                            "_x", "Äpfel", "äPFEL", "Straße", "STRASSE", "ılık", "ILIK", "Σοφία", "ΣΟΦΊΑ"};

    auto objects = openTable(QStringLiteral("Objects"));
    // The writer adds rows through this same connection, and the outsider writes through a second
    // workspace and database.
    auto writer = openTable(QStringLiteral("Objects"));
    auto otherWorkspace = engine_->createWorkspace(QStringLiteral("other"), defaultAccount().name,
                                                   defaultAccount().password);
    ASSERT_TRUE(otherWorkspace);
    auto otherDb = (*otherWorkspace)->openDatabase(poolPath_);
    ASSERT_TRUE(otherDb);
    auto outsider = openTable(QStringLiteral("Objects"), otherDb->get());
    ASSERT_TRUE(objects && writer && outsider);

    Model model(byName);
    // A fixed seed makes every run take the same steps, so the step number in the trace reproduces
    // a failure.
    std::mt19937 random(20261212);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto add = [&](Recordset& rs) {
        QVariant name;
        // One add in eight leaves Name null.
        if (pick(8) != 0) name = names[pick(int(names.size()))];
        ASSERT_TRUE(rs.addNew());
        ASSERT_TRUE(rs.setValue(QStringLiteral("Name"), name));
        ASSERT_TRUE(rs.update());
        const qint64 id = rs.lastModified().rowId;
        model.rows[id] = {id, name};
    };
    for (int i = 0; i < 40; ++i) add(*writer);
    // Setting the index must leave objects on the first row in index order, which the model's
    // first() mirrors and step 0's checks compare.
    ASSERT_TRUE(objects->setIndex(indexName));
    (void)model.first();

    std::vector<Bookmark> bookmarks;
    for (int step = 0; step < 3000; ++step) {
        // Of 100, the walk does 30 next, 12 previous, 5 first, 4 last, 12 seek and 5 bookmark. It
        // does 5 setBookmark (which falls through to add when no bookmark exists yet), 7 add, 6
        // edit, 6 remove, and the rest deletes a row from the outsider.
        const int op = pick(100);
        SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op);
        if (op < 30) {
            const Status s = objects->moveNext();
            EXPECT_EQ(model.next(), s.isOk()) << text(s);
        } else if (op < 42) {
            const Status s = objects->movePrevious();
            EXPECT_EQ(model.previous(), s.isOk()) << text(s);
        } else if (op < 47) {
            const Status s = objects->moveFirst();
            EXPECT_EQ(model.first(), s.isOk());
        } else if (op < 51) {
            const Status s = objects->moveLast();
            EXPECT_EQ(model.last(), s.isOk());
        } else if (op < 63) {
            QString key = byName ? names[pick(int(names.size()))] : QString::number(pick(70));
            // An upper-cased key must find the same rows, since the engine compares folded text.
            if (byName && pick(4) == 0) key = key.toUpper();
            if (byName && pick(10) == 0) key = QStringLiteral("missing");
            // A seek that finds nothing still succeeds as a call, and noMatch carries the outcome.
            ASSERT_TRUE(objects->seek(QStringLiteral("="), key));
            model.seek(key);
            EXPECT_EQ(model.noMatch, objects->noMatch());
        } else if (op < 68) {
            auto bookmark = objects->bookmark();
            EXPECT_EQ(model.state == Model::State::Row, bookmark.isOk());
            if (bookmark) bookmarks.push_back(*bookmark);
        } else if (op < 73 && !bookmarks.empty()) {
            const Bookmark b = bookmarks[std::size_t(pick(int(bookmarks.size())))];
            const Status s = objects->setBookmark(b);
            // A bookmark to a row deleted since it was taken must fail with kRecordDeleted and
            // leave the model where it was.
            const bool exists = model.rows.count(b.rowId) > 0;
            EXPECT_EQ(exists, s.isOk());
            if (exists) {
                model.land(b.rowId);
            } else {
                EXPECT_EQ(s.number(), errors::kRecordDeleted);
            }
        } else if (op < 80) {
            const bool fromOutside = pick(2);
            add(fromOutside ? *outsider : *writer);
            // A row added by the other connection is only visible after the cache refresh. One
            // written through writer must show without it.
            if (fromOutside) engine_->idle(kRefreshCache);
        } else if (op < 86) {
            // Edit the current row's key.
            const Status s = objects->edit();
            EXPECT_EQ(model.state == Model::State::Row, s.isOk());
            if (s) {
                const QString name = names[pick(int(names.size()))];
                ASSERT_TRUE(objects->setValue(QStringLiteral("Name"), name));
                ASSERT_TRUE(objects->update());
                const qint64 id = model.current.id;
                model.rows[id].name = name;
                // Landing again moves the model's position to the row's new key, as the engine
                // repositions the edited row in index order.
                model.land(id);
                EXPECT_EQ(objects->lastModified().rowId, id);
            }
        } else if (op < 92) {
            const Status s = objects->remove();
            EXPECT_EQ(model.state == Model::State::Row, s.isOk());
            if (s) {
                model.rows.erase(model.current.id);
                // The key is kept, so the next move steps on from where the row stood.
                model.state = Model::State::Deleted;
            }
        } else if (!model.rows.empty()) {
            // Another connection deletes a row behind the walker's back.
            auto it = model.rows.begin();
            // Picks a random row, which may be the walker's own.
            std::advance(it, pick(int(model.rows.size())));
            // The outsider is switched to PrimaryKey so it can seek the row by its id.
            ASSERT_TRUE(outsider->setIndex(QStringLiteral("PrimaryKey")));
            ASSERT_TRUE(outsider->seek(QStringLiteral("="), it->first));
            ASSERT_FALSE(outsider->noMatch());
            ASSERT_TRUE(outsider->remove());
            engine_->idle(kRefreshCache);
            model.rows.erase(it);
            // Only when the deleted row was the current one does the walker move on, and the
            // engine must not fail that move.
            if (model.state == Model::State::Row && !model.rows.count(model.current.id)) {
                // The walker's row is gone; it may still show its last values, but it must
                // move on from where the row stood.
                model.state = Model::State::Deleted;
                const Status s = objects->moveNext();
                EXPECT_TRUE(s) << text(s);
                model.next();
            }
        }

        EXPECT_EQ(model.state == Model::State::Eof, objects->eof());
        // BOF is expected at a BOF position, and also at EOF on an empty table, where both are
        // set.
        EXPECT_EQ(model.state == Model::State::Bof || (model.state == Model::State::Eof && model.empty),
                  objects->bof());
        if (model.state == Model::State::Row) {
            auto id = objects->value(QStringLiteral("ObjectID"));
            ASSERT_TRUE(id) << text(id.status());
            ASSERT_EQ(id->toLongLong(), model.current.id);
            EXPECT_EQ(objects->value(QStringLiteral("Name"))->toString(),
                      model.rows.at(model.current.id).name.toString());
        } else {
            // At EOF, BOF, after a failed seek or on a deleted row, reading a field must fail with
            // kNoCurrentRecord.
            EXPECT_EQ(objects->value(QStringLiteral("Name")).error().number, errors::kNoCurrentRecord);
        }
    }
    // After the walk, the count must match the model, including the outsider's adds and deletes.
    EXPECT_EQ(objects->recordCount(), int(model.rows.size()));
}

// Four instances, named by backend and index, such as "SqliteName" or "PostgresPrimaryKey".
INSTANTIATE_TEST_SUITE_P(EachIndex, RecordsetModelTest,
                         ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),
                                            ::testing::Values("Name", "PrimaryKey")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Backend::Sqlite ? "Sqlite" : "Postgres") +
                                    std::get<1>(info.param);
                         });

}  // namespace
}  // namespace mnemora::engine::testing
