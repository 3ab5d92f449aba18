/*
 * Serves one MnemGadget instance on the bus. Each call first passes admit(), which checks the
 * owner and that the apartment is live. Calls that run commands or file routines also pass
 * admitNested(), which checks nesting depth and stack room. A CallGuard then counts the call while
 * it runs, so a nested release or apartment end cannot destroy the instance or state under it.
 * Afterwards stillLive() and fits() check the apartment and the answer's size, each sending its
 * own error reply. Recordsets in returned records are exported as child objects under the
 * instance's path, up to a per-instance limit.
 */
#include "automation/instance_object.h"

#include "automation/bus_errors.h"
#include "automation/error_reply.h"
#include "automation/recordset_object.h"
#include "automation/server_process.h"
#include "mnem_gadget_adaptor.h"
#include "recordset_adaptor.h"
#include "server/ascii_files.h"
#include "server/mnio.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>

#include <vector>

namespace mnemora::automation {

namespace {

Q_LOGGING_CATEGORY(lcNesting, "mnemora.automation.nesting", QtWarningMsg)


// What an MNIO answer costs beyond its records and texts: the two texts' lengths and padding.
constexpr qint64 kAnswerOverhead = 16;

QVariantList toBusValues(const server::TextLines& lines) {
    QVariantList values;
    values.reserve(lines.size());
    // An element the bus cannot carry (never assigned) goes out as an empty text.
    for (const QVariant& value : lines.values()) values.append(value.isValid() ? value : QVariant(QString()));
    return values;
}

}  // namespace

// Counts a call of an instance while it is on the stack, so that neither the instance nor
// its apartment's state is destroyed under it when a nested call releases or ends them.
class CallGuard {
public:
    explicit CallGuard(InstanceObject& instance) : instance_(instance), apartment_(*instance.apartment_) {
        // The counts rise before the routine runs and fall in the destructor, so every return path
        // undoes them. scheduleReap() then lets the process reap what waited for these calls to
        // leave the stack.
        ++instance_.depth_;
        ++apartment_.activeCalls;
    }
    ~CallGuard() {
        --instance_.depth_;
        --apartment_.activeCalls;
        instance_.process_.scheduleReap(apartment_);
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    InstanceObject& instance_;
    Apartment& apartment_;
};

InstanceObject::InstanceObject(ServerProcess& process, Apartment& apartment, int number)
    : process_(process),
      apartment_(&apartment),
      number_(number),
      owner_(apartment.owner),
      path_(QStringLiteral("/io/mnemora/MnemoraGadget/MnemGadget/%1").arg(number)),
      core_(std::make_unique<server::MnemGadget>(*apartment.state)),
      sinks_(std::make_unique<SinkEvents>(process.bus(), owner_, process.config(), *this)) {
    new MnemGadgetAdaptor(this);
}

InstanceObject::~InstanceObject() { dropRecordsets(); }

void InstanceObject::classTerminate() {
    if (core_) core_->ClassTerminate();
}

void InstanceObject::stopEvents() {
    if (sinks_) sinks_->stop();
}

// After detach() apartment_ is null and core_ is reset, so admit() refuses any later call of this
// object.
void InstanceObject::detach() {
    stopEvents();
    dropRecordsets();
    core_.reset();
    sinks_.reset();
    apartment_ = nullptr;
}

bool InstanceObject::admit() {
    // The sender's unique name must equal the owner's, so one connection cannot call an instance
    // another connection created.
    if (message().service() != owner_) {
        replyError(*this, bus::errors::kNotOwner,
                   QStringLiteral("This instance belongs to another client connection"));
        return false;
    }
    // Release() sets released_ and detach() clears apartment_ and core_; any of these refuses the
    // call.
    if (released_ || !apartment_ || !apartment_->live() || !core_) {
        replyError(*this, bus::errors::kApartmentEnded,
                   QStringLiteral("The apartment of this instance has ended; create a new instance"));
        return false;
    }
    return true;
}

bool InstanceObject::admitNested() {
    if (!admit()) return false;
    const int most = process_.config().maxNesting;
    // activeCalls counts the calls of all the apartment's instances now on the stack, so the limit
    // is per apartment. If maxNesting were 8, the eighth nested call would run and the ninth would
    // be refused.
    if (apartment_->activeCalls >= most) {
        replyError(*this, bus::errors::kTooDeep,
                       QStringLiteral("Calls nested too deeply: at most %1 levels per client").arg(most));
        return false;
    }
    // The apartment's calls nest on its thread's stack.
    const StackRoom& stack = apartment_->stack();
    qCDebug(lcNesting) << owner_ << "level" << apartment_->activeCalls + 1 << "stack used"
                       << stack.size() - stack.left() << "of" << stack.size();
    // StackRoom requires being read on the apartment's thread, where these calls run. The check
    // makes deep nesting fail with a reply instead of exhausting the stack.
    if (!stack.roomForAnotherCall()) {
        replyError(*this, bus::errors::kTooDeep,
                       QStringLiteral("Calls nested too deeply: the server's stack has no room for another level "
                                      "(the calls of this client nest on it)"));
        return false;
    }
    return true;
}

bool InstanceObject::stillLive() {
    // A release from inside the call (a handler's) lets the call finish, as a reference held
    // for the call would; only the end of the apartment stops it.
    if (apartment_->live()) return true;
    replyError(*this, bus::errors::kApartmentEnded,
               QStringLiteral("The apartment of this instance ended during the call"));
    return false;
}

void InstanceObject::replyFailure(const Error& error) {
    // Error number 6 goes out as kOverflow and any other failure as kFailed; the number stays in
    // the message text either way.
    replyError(*this, error.number == 6 ? bus::errors::kOverflow : bus::errors::kFailed, error);
}

bool InstanceObject::fits(qint64 bytes) {
    // Sizes are the upper estimates of bus_types, so an answer close to the limit may be refused
    // although it would have fit.
    if (bytes <= process_.config().maxMessageBytes) return true;
    replyError(*this, bus::errors::kTooLarge,
               QStringLiteral("The answer (about %1 bytes) exceeds the largest message the server sends (%2 bytes)")
                   .arg(bytes)
                   .arg(process_.config().maxMessageBytes));
    return false;
}

bus::Gadget InstanceObject::MNIO(const QString& MNF, const QString& MNP1, const QString& MNP2,
                                 const bus::Gadget& G1, const bus::Gadget& G2, const bus::Gadget& G3,
                                 QString& MNP1Out, QString& MNP2Out, bus::Gadget& G1Out, bus::Gadget& G2Out,
                                 bus::Gadget& G3Out) {
    if (!admitNested()) return {};

    if (!admit()) return {};
    // The by-reference values come back with the answer, and MEMORIZE answers with a copy of
    // the record it stored from G1: a call whose answer cannot be sent is refused before it
    // runs, so that no command takes effect while its caller is told it failed.
    const qint64 g1Copies = MNF.toUpper() == u"MEMORIZE" ? 2 : 1;
    if (!fits(g1Copies * bus::wireSize(G1) + bus::wireSize(G2) + bus::wireSize(G3) + kAnswerOverhead +
              bus::utf8Size(MNP1) + bus::utf8Size(MNP2)))
        return {};
    // The guard is made only after every refusal, so refused calls never count toward nesting.
    CallGuard guard(*this);
    QString p1 = MNP1;
    QString p2 = MNP2;
    store::Gadget g1 = fromBus(G1, *this);
    store::Gadget g2 = fromBus(G2, *this);
    store::Gadget g3 = fromBus(G3, *this);
    server::Platform platform{process_.host(), *sinks_, [this] { process_.yieldOnce(); }, this, process_.changes()};

    Result<server::MnioOutcome> outcome =
        server::Mnio(process_.commands(), *core_, platform, MNF, p1, p2, g1, g2, g3);
    if (!outcome) {
        replyFailure(outcome.error());
        return {};
    }
    // The reply is held back and passed to the process with the call's message; the process
    // answers it after the pause before the apartment ends.
    if (outcome->endApartment) {
        setDelayedReply(true);
        process_.endApartmentAfterPause(*apartment_, message());
        return {};
    }
    // Handlers run during the command may have ended the apartment; the caller then gets an error
    // although the command ran.
    if (!stillLive()) return {};

    // exportRecordset() sets this flag when the instance already holds the maximum. It is cleared
    // before all four conversions, so one refusal in any record refuses the whole answer.
    recordsetRefused_ = false;
    bus::Gadget result = toBus(outcome->result, *this);
    MNP1Out = p1;
    MNP2Out = p2;
    G1Out = toBus(g1, *this);
    G2Out = toBus(g2, *this);
    G3Out = toBus(g3, *this);
    if (recordsetRefused_) {
        replyError(*this, bus::errors::kTooManyRecordsets,
                       QStringLiteral("An instance keeps at most %1 open recordsets; close one before asking for another")
                           .arg(process_.config().maxRecordsetsPerInstance));
        return {};
    }
    // The records are measured again as they now stand, since the command may have made them
    // larger than the first check allowed for.
    if (!fits(bus::wireSize(result) + bus::wireSize(G1Out) + bus::wireSize(G2Out) + bus::wireSize(G3Out) +
              kAnswerOverhead + bus::utf8Size(p1) + bus::utf8Size(p2)))
        return {};
    return result;
}

QString InstanceObject::ASCIIFileRead(const QString& fileToUse, const QVariantList& arrayToUse, bool forceUCase,
                                      QVariantList& arrayOut) {
    if (!admitNested()) return {};
    CallGuard guard(*this);
    server::TextLines lines =
        server::TextLines::fromValues(std::vector<QVariant>(arrayToUse.begin(), arrayToUse.end()));
    // A file whose lines could not be sent back is not read to its end: half the largest
    // answer leaves room for the array's own cost (the answer's check catches the rest).
    const QString result = server::ASCIIFileRead(process_.host(), fileToUse, lines, forceUCase,
                                                 [this] { process_.yieldOnce(); }, process_.config().maxMessageBytes / 2);
    if (!stillLive()) return {};
    arrayOut = toBusValues(lines);
    // The extra eight bytes are the result string's length word, charged as textSize() charges
    // one.
    if (!fits(bus::wireSize(arrayOut) + 8 + bus::utf8Size(result))) return {};
    return result;
}

QString InstanceObject::ASCIIFileWrite(const QString& fileToUse, const QVariantList& arrayToUse,
                                       const QString& stringVar, bool overWrite) {
    if (!admitNested()) return {};
    CallGuard guard(*this);
    const server::TextLines lines =
        server::TextLines::fromValues(std::vector<QVariant>(arrayToUse.begin(), arrayToUse.end()));
    const QString result = server::ASCIIFileWrite(process_.host(), fileToUse, lines, stringVar, overWrite,
                                                  [this] { process_.yieldOnce(); });
    if (!stillLive()) return {};
    return result;
}

QString InstanceObject::Echo(const QString& text) {
    // Echo runs no routine and cannot nest, so it needs neither the nesting check nor a guard.
    if (!admit()) return {};
    return text;
}

uint InstanceObject::Advise(const QDBusObjectPath& sink) {
    if (!admit()) return 0;
    const quint32 cookie = sinks_->advise(sink.path());
    // A cookie of 0 is answered as too many sinks. The error reply is sent instead of the 0
    // returned.
    if (cookie == 0) {
        replyError(*this, bus::errors::kTooManySinks,
                   QStringLiteral("An instance accepts at most %1 event sinks")
                       .arg(process_.config().maxSinksPerInstance));
    }
    return cookie;
}

void InstanceObject::Unadvise(uint cookie) {
    if (!admit()) return;
    if (!sinks_->unadvise(cookie))
        replyError(*this, bus::errors::kNoConnection,
                   QStringLiteral("No event sink is advised with cookie %1").arg(cookie));
}

void InstanceObject::Release() {
    // Release checks only ownership, not liveness, so an instance whose apartment has ended can
    // still be released.
    if (message().service() != owner_) {
        replyError(*this, bus::errors::kNotOwner,
                   QStringLiteral("This instance belongs to another client connection"));
        return;
    }
    // A second Release is ignored without an error.
    if (released_) return;
    released_ = true;
    stopEvents();
    dropRecordsets();
    process_.release(*this);
}

QDBusObjectPath InstanceObject::exportRecordset(const std::shared_ptr<engine::Recordset>& recordset) {
    // A recordset already exported keeps its path, so returning it again uses no second slot.
    for (const auto& [path, object] : recordsets_)
        if (object->recordset() == recordset) return QDBusObjectPath(path);
    // After release or detach nothing new is exported, and the record goes out with RS "/".
    if (released_ || !apartment_) return QDBusObjectPath(QStringLiteral("/"));
    if (static_cast<int>(recordsets_.size()) >= process_.config().maxRecordsetsPerInstance) {
        recordsetRefused_ = true;
        return QDBusObjectPath(QStringLiteral("/"));
    }
    // The counter only increases, so the path of a closed recordset is not handed to a later one.
    const QString path = path_ + QStringLiteral("/Recordset/%1").arg(nextRecordset_++);
    auto object = std::make_unique<RecordsetObject>(owner_, recordset, process_.config(),
                                                    [this, path] { closeRecordset(path); });
    new RecordsetAdaptor(object.get());
    // If registration fails, the object is destroyed at the end of this scope and the record gets
    // "/". recordsetRefused_ is not set in this case.
    if (!process_.bus().registerObject(path, object.get(), QDBusConnection::ExportAdaptors))
        return QDBusObjectPath(QStringLiteral("/"));
    recordsets_[path] = std::move(object);
    return QDBusObjectPath(path);
}

std::shared_ptr<engine::Recordset> InstanceObject::exportedRecordset(const QDBusObjectPath& path) const {
    auto it = recordsets_.find(path.path());
    return it == recordsets_.end() ? nullptr : it->second->recordset();
}

void InstanceObject::closeRecordset(const QString& path) {
    // An unknown path is ignored, so a second close of the same recordset does nothing.
    auto it = recordsets_.find(path);
    if (it == recordsets_.end()) return;
    process_.bus().unregisterObject(path);
    // Close runs inside the object's own call: it goes once that call has returned.
    it->second.release()->deleteLater();
    recordsets_.erase(it);
}

void InstanceObject::dropRecordsets() {
    for (auto& [path, object] : recordsets_) {
        process_.bus().unregisterObject(path);
        // Unlike closeRecordset(), this also closes each engine recordset. clear() then destroys
        // the objects at once.
        object->recordset()->close();
    }
    recordsets_.clear();
}

}  // namespace mnemora::automation
