#include "server/legacy_converter.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "pools/db_findindex.h"
#include "pools/db_switch.h"
#include "store/property_ops.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace mnemora::server {
namespace {

using engine::Recordset;

const QString kLabel = QStringLiteral("Legacy Converter");
const QString kTerminated = QStringLiteral("Terminated because of Totalerrors > 5");
constexpr int kErrorLimit = 5;
constexpr int kGaugeEvery = 100;
constexpr int kChunk = 100;  // objects read, converted and committed between two yields

QString asterisks(int n) { return QString(n, QLatin1Char('*')); }

// The window's three texts, kept here so that a listener hears them whether or not there
// is a window to write them into.
class Progress {
public:
    Progress(ui::UserInterface* windows, ProgressListener* listener) : windows_(windows), listener_(listener) {}

    void open() {
        caption_ = QStringLiteral("Data Conversion Progress");
        label_ = QStringLiteral("Converting Data Pool");
        gauge_ = QStringLiteral("0 %");
        if (windows_) {
            windows_->move(ui::Form::Progress, 100, 100);
            windows_->setCaption(ui::Form::Progress, caption_);
            windows_->setText(ui::Form::Progress, ui::Control::ProgressLabel, label_);
            windows_->setText(ui::Form::Progress, ui::Control::GageLabel, gauge_);
            windows_->setVisible(ui::Form::Progress, ui::Control::CmdCancel, false);
            windows_->show(ui::Form::Progress);
        }
        notify();
    }
    void setLabel(const QString& label, const QString& gauge) {
        label_ = label;
        gauge_ = gauge;
        if (windows_) {
            windows_->setText(ui::Form::Progress, ui::Control::ProgressLabel, label_);
            windows_->setText(ui::Form::Progress, ui::Control::GageLabel, gauge_);
        }
        notify();
    }
    void setGauge(const QString& gauge) {
        gauge_ = gauge;
        if (windows_) windows_->setText(ui::Form::Progress, ui::Control::GageLabel, gauge_);
        notify();
    }
    void close() {
        if (windows_) windows_->hide(ui::Form::Progress);
    }

private:
    void notify() {
        if (listener_) listener_->progress(caption_, label_, gauge_);
    }

    ui::UserInterface* windows_;
    ProgressListener* listener_;
    QString caption_, label_, gauge_;
};

// One object's header as the walk reads it from Objects.
struct Header {
    std::int32_t objectId = 0;
    QString type, name, container;
};

// Where the header fields stand in a row of Objects as a bulk read returns it.
class HeaderColumns {
public:
    explicit HeaderColumns(const QStringList& fields)
        : id_(indexOf(fields, u"ObjectID")), type_(indexOf(fields, u"Type")), name_(indexOf(fields, u"Name")),
          container_(indexOf(fields, u"Container")) {}

    // The field a pool without one of the header columns lacks; empty when none is missing.
    QString missing() const {
        if (id_ < 0) return QStringLiteral("ObjectID");
        if (type_ < 0) return QStringLiteral("Type");
        if (name_ < 0) return QStringLiteral("Name");
        if (container_ < 0) return QStringLiteral("Container");
        return {};
    }
    Header header(const QVariantList& row) const {
        return {static_cast<std::int32_t>(row.value(id_).toLongLong()), row.value(type_).toString(),
                row.value(name_).toString(), row.value(container_).toString()};
    }

private:
    static qsizetype indexOf(const QStringList& fields, QStringView name) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields[i].compare(name, Qt::CaseInsensitive) == 0) return i;
        }
        return -1;
    }
    qsizetype id_, type_, name_, container_;
};

// The property rows an object still needs.
struct Needs {
    bool cellName = false, type = false, container = false;
    bool any() const { return cellName || type || container; }
};

class Converter {
public:
    Converter(store::Session& session, QString& MNP1, ConversionHooks& hooks)
        : s_(session), MNP1_(MNP1), hooks_(hooks), progress_(session.windows, hooks.listener),
          trap_([this](const Error& error) { failed(error.description); }) {}

    store::Gadget run() {
        store::RoutineContext& context = s_.context;
        const double start = context.clock().elapsedSeconds();
        startPool_ = s_.tables.DBGadgetsPTR;
        context.traceEntry(QStringLiteral("Convert Legacy Start ") + asterisks(33), asterisks(24));
        context.traceEntry(kLabel, QStringLiteral("Instruction: ") + MNP1_);
        progress_.open();

        if (MNP1_.toUpper() == u"ALL") convertAll();
        else convertOne();

        setStatus(QStringLiteral("Date of Convert"), hooks_.timeText.generalDate(context.clock().now()));
        setStatus(QStringLiteral("Total Memories Pools Done"), QString::number(poolsDone_));
        setStatus(QStringLiteral("Total Cells Done"), QString::number(cellsDone_));
        setStatus(QStringLiteral("Total Legacies Done"), QString::number(legaciesDone_));
        const float seconds = static_cast<float>(context.clock().elapsedSeconds() - start);
        setStatus(QStringLiteral("Total Time"), store::TimeText::single(seconds) + QStringLiteral(" seconds"));
        status_.Name = QStringLiteral("Conversion Status");
        status_.Type = status_.Container = QStringLiteral("System");

        progress_.close();
        hooks_.userCancelFlag = false;
        // The last pool converted ends current, whatever calls during the yields switched to;
        // a run that converted nothing goes back to where it started, as a failed switch may
        // have left the current pool half pointed elsewhere.
        const std::int16_t last = lastConverted_ >= 0 ? lastConverted_ : startPool_;
        (void)pools::SwitchPool(s_, last);
        yield();

        context.traceEntry(QStringLiteral("Convert Legacy Time"), store::TimeText::single(seconds));
        context.traceEntry(QStringLiteral("Convert Legacy End ") + asterisks(33), asterisks(24));
        return status_;
    }

private:
    void convertAll() {
        for (std::int16_t i = 0; i <= s_.tables.DBGadgetsCNTR(); ++i) {
            if (stopped_ || cancelled_) return;
            const store::Gadget* entry = s_.tables.DBGadgets.at(i);
            if (!entry) {
                failed(engine::errors::subscriptOutOfRange().description);
                continue;
            }
            MNP1_ = store::GetMemoryProperty(*entry, QStringLiteral("DB Name"), s_.context);
            if (!switchTo(i)) continue;
            const QString switched = QStringLiteral("Switched DB: ") + MNP1_;
            s_.context.traceEntry(kLabel, switched);
            setStatus(kLabel, switched);
            s_.context.traceEntry(kLabel, QStringLiteral("DB: ") + MNP1_);
            ++poolsDone_;
            convertCurrentPool();
        }
        if (!stopped_ && !cancelled_) s_.context.traceEntry(kLabel, QStringLiteral("Last DB Done: ") + MNP1_);
    }

    void convertOne() {
        s_.context.traceEntry(kLabel, QStringLiteral("DB: ") + MNP1_);
        std::int16_t index = pools::DBFindindex(s_, MNP1_);
        // Converting whichever pool happens to be current would put rows where nobody asked.
        if (index < 0) {
            failed(QStringLiteral("Pool not found: ") + MNP1_);
            return;
        }
        if (!switchTo(index)) return;
        ++poolsDone_;
        convertCurrentPool();
    }

    // Makes pool `index` current; a pool that cannot be made current is a failure and is
    // skipped, since the current recordsets would then belong to some other pool.
    bool switchTo(std::int16_t index) {
        const pools::SwitchOutcome switched = pools::SwitchPool(s_, index);
        if (!switched.ok()) {
            failed(QStringLiteral("Cannot switch to %1: %2").arg(MNP1_, switched.text()));
            return false;
        }
        lastConverted_ = index;
        return true;
    }

    // The walk uses cursors of its own on the pool, so that calls running during its yields
    // (which may move or re-point the instance's recordsets) cannot move it. It reads the
    // objects a chunk at a time and yields between chunks; each chunk's rows are committed
    // together before the yield, so no transaction is open while other calls run, and a
    // pool of any size costs one commit per chunk rather than one per row.
    void convertCurrentPool() {
        std::shared_ptr<Recordset> objects, props;
        trap_([&]() -> Status {
            if (!s_.pools.MyDB) return engine::errors::objectNotSet();
            auto opened = s_.pools.MyDB->openRecordset(QStringLiteral("Objects"));
            if (!opened) return opened.status();
            objects = opened.value();
            if (auto s = objects->setIndex(QStringLiteral("Name")); !s) return s;
            opened = s_.pools.MyDB->openRecordset(QStringLiteral("Props"));
            if (!opened) return opened.status();
            props = opened.value();
            return props->setIndex(QStringLiteral("ObjectID"));
        });
        if (!objects || !props || stopped_) return;

        int total = 0;
        const bool counted = trap_([&]() -> Status {
            const Result<int> count = objects->recordCount();
            if (!count) return count.status();
            total = *count;
            // An empty pool has no first row; that is not a failure.
            return total > 0 ? objects->moveFirst() : Status::ok();
        });
        progress_.setLabel(QStringLiteral("Converting %1 Data Elements").arg(total), QStringLiteral("0 %"));
        if (!counted) traceStepFailure(QStringLiteral("Legacy Converter Got New Tot To Convert"));
        if (total <= 0 || !counted) return;

        const HeaderColumns columns(objects->fieldNames());
        if (const QString field = columns.missing(); !field.isEmpty()) {
            failed(engine::errors::itemNotFound(field).description);
            return;
        }
        int seen = 0;
        while (!stopped_ && !objects->eof()) {
            QList<QVariantList> chunk;
            // Where a failed read left the cursor is unknown: the pool's walk ends there.
            if (!trap_([&]() -> Status {
                    auto rows = objects->getRows(kChunk);
                    if (!rows) return rows.status();
                    chunk = std::move(rows.value());
                    return Status::ok();
                }) ||
                chunk.isEmpty()) {
                break;
            }
            for (const QVariantList& row : chunk) {
                if (hooks_.userCancelFlag) {
                    hooks_.userCancelFlag = false;
                    cancelled_ = true;
                    s_.context.traceEntry(kLabel, QStringLiteral("Cancelled by the user"));
                    break;
                }
                ++seen;
                if (seen % kGaugeEvery == 0) {
                    const long percent = std::lround(100.0 * seen / total);
                    progress_.setGauge(QStringLiteral("%1 (%2 %)").arg(seen).arg(percent));
                }
                convertObject(columns.header(row), *props);
                if (stopped_) break;
            }
            endGroup();
            if (cancelled_ || stopped_) return;
            yield();
        }
        endGroup();
    }

    void convertObject(const Header& header, Recordset& props) {
        Needs needs;
        if (header.type == u"Cell") {
            ++cellsDone_;
            needs.cellName = true;
        }
        needs.type = needs.container = true;
        // Rows that could not all be read may hold what is missing: adding then could duplicate.
        if (!scanProperties(props, header.objectId, needs)) return;
        if (header.name == s_.registryFile) needs = {};
        if (!needs.any()) return;

        beginGroup();
        if (needs.cellName) addRow(props, header.objectId, QStringLiteral("Cell Name"), header.name);
        if (needs.type && !stopped_ && addRow(props, header.objectId, QStringLiteral("Type"), header.type)) {
            ++pendingLegacies_;
        }
        if (needs.container && !stopped_) addRow(props, header.objectId, QStringLiteral("Container"), header.container);
    }

    // The chunk's rows go into one transaction of the workspace; without one (none can be
    // begun) each row is written on its own.
    void beginGroup() {
        if (grouped_ || !s_.pools.Workspace) return;
        grouped_ = s_.pools.Workspace->beginTrans().isOk();
    }
    void endGroup() {
        if (grouped_) {
            grouped_ = false;
            if (!trap_([&] { return s_.pools.Workspace->commitTrans(); })) {
                (void)s_.pools.Workspace->rollback();
                pendingLegacies_ = 0;  // those rows are gone
            }
        }
        legaciesDone_ += pendingLegacies_;
        pendingLegacies_ = 0;
    }

    // Clears the needs that the object's existing rows already meet; false when the rows
    // could not be read.
    bool scanProperties(Recordset& props, std::int32_t objectId, Needs& needs) {
        if (!trap_([&] { return props.seek(QStringLiteral("="), objectId); })) return false;
        if (props.noMatch()) return true;
        while (!props.eof()) {
            bool sameObject = false;
            const bool read = trap_([&]() -> Status {
                auto owner = props.value(QStringLiteral("ObjectID"));
                if (!owner) return owner.status();
                sameObject = owner->toLongLong() == objectId;
                if (!sameObject) return Status::ok();
                auto property = props.value(QStringLiteral("Property"));
                if (!property) return property.status();
                const QString name = property->toString();  // a null name reads as empty
                if (store::sameIgnoringCase(name, u"Cell Name")) needs.cellName = false;
                else if (store::sameIgnoringCase(name, u"Type")) needs.type = false;
                else if (name.isEmpty() || store::sameIgnoringCase(name, u"Container")) needs.container = false;
                return Status::ok();
            });
            if (!read) return false;
            if (!sameObject) break;
            if (!trap_([&] { return props.moveNext(); })) return false;
        }
        return true;
    }

    // Adds one row and writes it at once. A row some of whose values could not be set is
    // not written: a half-filled row would satisfy the next run without holding the value.
    bool addRow(Recordset& props, std::int32_t objectId, const QString& property, const QString& value) {
        return trap_([&]() -> Status {
            if (auto s = props.addNew(); !s) return s;
            Status written = props.setValue(QStringLiteral("ObjectID"), objectId);
            if (written) written = props.setValue(QStringLiteral("Property"), property);
            if (written) written = props.setValue(QStringLiteral("ValueAlpha"), value);
            if (written) written = props.setValue(QStringLiteral("PropSource"), QStringLiteral("GB"));
            if (written) written = props.setValue(QStringLiteral("PropType"), 0);
            if (written) written = props.update();
            if (!written) (void)props.cancelUpdate();
            return written;
        });
    }

    void failed(const QString& description) {
        ++totalErrors_;
        const QString label = QStringLiteral("Convert Error %1").arg(totalErrors_);
        s_.context.errorEntry(label, QStringLiteral("Error: ") + description);
        s_.context.traceEntry(label, QStringLiteral("Error: ") + description);
        setStatus(QStringLiteral("Error %1").arg(totalErrors_), description);
        setStatus(QStringLiteral("Error"), description);
        lastFailure_ = description;
        if (totalErrors_ > kErrorLimit && !stopped_) {
            stopped_ = true;
            setStatus(QStringLiteral("Terminated"), kTerminated);
            setStatus(QStringLiteral("Error"), kTerminated);
        }
    }

    void traceStepFailure(const QString& step) {
        s_.context.traceEntry(step, QStringLiteral("%1 / Error %2").arg(lastFailure_).arg(totalErrors_));
    }

    void setStatus(const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(status_, name, value, s_.context);
    }

    void yield() {
        if (hooks_.yield) hooks_.yield();
    }

    store::Session& s_;
    QString& MNP1_;
    ConversionHooks& hooks_;
    Progress progress_;
    Trap trap_;
    store::Gadget status_;
    int poolsDone_ = 0;
    int cellsDone_ = 0;
    int legaciesDone_ = 0;
    int totalErrors_ = 0;
    QString lastFailure_;
    int pendingLegacies_ = 0;  // "Type" rows added but not yet committed
    bool grouped_ = false;
    bool stopped_ = false;
    bool cancelled_ = false;
    std::int16_t lastConverted_ = -1;
    std::int16_t startPool_ = 0;
};

}  // namespace

store::Gadget ConvertLegacy(store::Session& session, QString& MNP1, ConversionHooks& hooks) {
    return Converter(session, MNP1, hooks).run();
}

}  // namespace mnemora::server
