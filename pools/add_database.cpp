/*
 * Creates a pool file for a request record by copying a blank template to a destination, or
 * catalogues the destination when it is already there, and reports each outcome in the request's
 * properties. AddDatabase wraps the session and request in an Adder. run reads the paths and
 * names, then addSteps checks the destination name, the template, the existing destination and the
 * copy, in that order. Each failure ends in fail(), and an existing file goes to
 * registerExisting(). Both registering branches fill the registration properties before calling
 * RegisterDatabase. All reads and writes go to the request record, which run returns as a copy.
 */
#include "pools/add_database.h"

#include "base/protocol_texts.h"
#include "host/errors.h"
#include "host/host_context.h"
#include "host/windows_path.h"
#include "pools/db_findindex.h"
#include "pools/db_switch.h"
#include "pools/pool_file_check.h"
#include "pools/pool_return.h"
#include "pools/register_database.h"
#include "store/property_ops.h"

namespace mnemora::pools {

namespace {

const QString kLabel = QStringLiteral("AddDatabase");
const QString kCrLf = QStringLiteral("\r\n");

QString debugTitle() { return store::executableNameUpper() + QStringLiteral(" Debug Message"); }

class Adder {
public:
    Adder(store::Session& session, store::Gadget& request) : s_(session), request_(request) {}

    store::Gadget run() {
        setStatus(QStringLiteral("Started"));
        {
            // back's scope is this block alone, and it closes before s_.freeLocks() runs.
            const PoolReturn back(s_);
            // Trailing backslashes let source() and destination() just join folder and name:
            // "C:\Blank" and "pool.mdb" give "C:\Blank\pool.mdb". An empty path becomes "\", which
            // makes the name rooted.
            sourcePath_ = host::withBackslash(get(QStringLiteral("SourcePath")));
            sourceFile_ = get(QStringLiteral("SourceFile"));
            destPath_ = host::withBackslash(get(QStringLiteral("DestPath")));
            destFile_ = get(QStringLiteral("DestFile"));
            // Only the exact text "Yes" turns on the message boxes.
            stopOnError_ = get(QStringLiteral("Stop on error")) == QLatin1String("Yes");
            s_.context.traceEntry(kLabel, QStringLiteral("SourceFileName: ") + sourceFile_ +
                                              QStringLiteral("/ DestFileName: ") + destFile_);
            addSteps();
        }
        s_.freeLocks();
        return request_;
    }

private:
    QString get(const QString& name) { return store::GetMemoryProperty(request_, name, s_.context); }
    void set(const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(request_, name, value, s_.context);
    }
    void setStatus(const QString& status) { set(QStringLiteral("Status"), status); }
    // Every failure writes its text first and then sets Status to "Error".
    void fail(const QString& error) {
        set(QStringLiteral("Error"), error);
        setStatus(QStringLiteral("Error"));
    }
    void traceAndLog(const QString& label, const QString& text) {
        s_.context.traceEntry(label, text);
        s_.context.errorEntry(label, text);
    }
    QString source() const { return sourcePath_ + sourceFile_; }
    QString destination() const { return destPath_ + destFile_; }

    void addSteps() {
        // A missing name would make a file called "NOT FOUND", or copy onto the folder.
        if (destFile_ == texts::kNotFound || destFile_.isEmpty()) {
            // The trace names the full destination, while the Error text names only the folder,
            // because the file name is what is missing.
            traceAndLog(QStringLiteral("AddDatabase ERROR"), destination() + QStringLiteral(": No file name"));
            fail(QStringLiteral("Error: No Destination File Name in ") + destPath_);
            return;
        }
        if (!host::FileExists(s_.host, source())) {
            traceAndLog(QStringLiteral("AddDatabase ERROR"), source() + QStringLiteral(": File NOT FOUND"));
            fail(QStringLiteral("No Blank File!") + kCrLf + QStringLiteral("Please make sure that ") + sourceFile_ +
                 QStringLiteral(" is in directory:") + sourcePath_ + kCrLf +
                 QStringLiteral("and retry create database function.") + kCrLf + source() +
                 QStringLiteral(": Blank File NOT FOUND"));
            return;
        }
        if (host::FileExists(s_.host, destination())) {
            registerExisting();
            return;
        }

        const Status copied = s_.host.copyFileToNew(source(), destination());
        // Another process (a second server on the same files) created it since the test above.
        if (!copied && copied.number() == host::errors::kFileAlreadyExists) {
            registerExisting();
            return;
        }
        // Any other copy failure goes through showMessage whatever stopOnError_ says, and nothing
        // is catalogued.
        if (!copied) {
            const QString message = copied.description();
            s_.context.showMessage(QStringLiteral("Copying Empty File to:") + destination() + kCrLf + message,
                                   debugTitle(), false);
            traceAndLog(QStringLiteral("Local Error"), QStringLiteral("After DB Copy: ") + message);
            fail(QStringLiteral("Error: ") + message + QStringLiteral(": ") + destination());
            return;
        }
        // A copy that reports success is checked on disk again before anything is catalogued.
        if (!host::FileExists(s_.host, destination())) {
            const QString message = QStringLiteral("File not found after copy had no error") + QStringLiteral(": ") +
                                    destination();
            traceAndLog(QStringLiteral("Copy Error"), message);
            traceAndLog(QStringLiteral("AddDatabase Copy ERROR"), destination() + QStringLiteral(": NOT FOUND after copy"));
            const QString outcome = QStringLiteral("Database Creation failed.  VB Error: ") + message;
            if (stopOnError_) {
                (void)s_.context.messageBox({outcome, debugTitle(), ui::Buttons::Ok, ui::Icon::None, 0});
            }
            fail(outcome);
            return;
        }

        // The registration properties are in the request before RegisterDatabase receives it.
        fillRegistration();
        RegisterDatabase(s_, request_);
        // A local variable is passed because DBFindindex upper-cases its argument in place. A
        // found index only confirms the catalogue entry; it does not switch to the pool.
        QString name = destination();
        if (DBFindindex(s_, name) >= 0) {
            setStatus(QString(texts::kOk));
        } else {
            traceAndLog(QStringLiteral("AddDatabase DBSwitch ERROR"), destination() + QStringLiteral(": Index NOT FOUND"));
            fail(QStringLiteral("Error Switching to Database"));
        }
    }

    void registerExisting() {
        // Only a file that is a pool is catalogued: a device, a pipe, an empty file or another
        // program's database would be opened by every client that loads the catalogue.
        if (const Status usable = CheckPoolFile(s_, destination()); !usable) {
            traceAndLog(QStringLiteral("AddDatabase ERROR"), usable.description());
            fail(QStringLiteral("Not a Memories Pool: ") + usable.description());
            return;
        }
        // Registration happens only after CheckPoolFile passes. The Error text that follows is
        // informational, and Status becomes "<destination>: Already On Disk" rather than "Error".
        fillRegistration();
        RegisterDatabase(s_, request_);
        set(QStringLiteral("Error"), QStringLiteral("Dest File Exists: File: ") + destination() +
                                         QStringLiteral(" is already on disk. Existing File Registered"));
        // The box's answer is ignored, because the registration has already happened.
        if (stopOnError_) {
            (void)s_.context.messageBox({QStringLiteral("Error: Requested File Already Exists"), debugTitle(),
                                         ui::Buttons::OkCancel, ui::Icon::Exclamation, 0});
        }
        setStatus(destination() + QStringLiteral(": Already On Disk"));
        s_.context.traceEntry(kLabel, destination() + QStringLiteral(": File Exists, registering"));
    }

    void fillRegistration() {
        set(QStringLiteral("DB Path"), destPath_);
        set(QStringLiteral("DB Name"), destFile_);
        set(QStringLiteral("DB Path and Name"), destination());
        // A "Show DB to User" supplied by the caller is kept; only a missing one defaults to
        // "True".
        if (get(QStringLiteral("Show DB to User")) == texts::kNotFound) set(QStringLiteral("Show DB to User"), QStringLiteral("True"));
        set(QStringLiteral("DB GadgetsPTR Template"), QStringLiteral("1"));
    }

    store::Session& s_;
    store::Gadget& request_;
    QString sourcePath_;
    QString sourceFile_;
    QString destPath_;
    QString destFile_;
    bool stopOnError_ = false;
};

}  // namespace

// The Adder lives only for this call. The result is run()'s copy of the request, and parameters
// itself carries the same changes.
store::Gadget AddDatabase(store::Session& session, store::Gadget& parameters) {
    return Adder(session, parameters).run();
}

}  // namespace mnemora::pools
