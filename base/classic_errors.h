// The classic error numbers and their texts, in one table. An error this system raises with
// a number of its own is made here from its entry, so a number always reads with the same
// text and logs read as the server's callers expect. Several entries may share a number
// when the classic engine gave one number several texts.
#pragma once

#include "base/status.h"

#include <QString>

#include <initializer_list>

namespace mnemora::classic {

enum class Fault : int {
    InvalidCall,
    RecallTooLong,
    RecallNeedsQuotes,
    Overflow,
    OutOfMemory,
    SubscriptOutOfRange,
    TypeMismatch,
    FieldTypeMismatch,
    InternalError,
    BadFileName,
    FileNotFound,
    FileAlreadyExists,
    DriveNotMapped,
    PermissionDenied,
    PathFileAccess,
    PathNotFound,
    ObjectNotSet,
    InvalidUseOfNull,
    NoIndex,
    UpdateWithoutEdit,
    NoCurrentRecord,
    DuplicateKey,
    FileNotFoundEngine,
    DiskFull,
    ReadOnly,
    SystemDatabaseMissing,
    BadAccount,
    NoTransaction,
    NotADatabase,
    CannotOpenFile,
    CannotOpenOrWrite,
    CannotMakeSalt,
    CannotHashPassword,
    CannotCreateFile,
    QueryStopped,
    QueryTimedOut,
    Syntax,
    TableNotFound,
    Engine,
    InvalidBookmark,
    FieldTooSmall,
    FieldNotUpdatable,
    RecordDeleted,
    InvalidOperation,
    Locked,
    ItemNotFound,
    NotReadOnlySelect,
    NumericOverflow,
    QueryTooComplex,
    TooManyRows,
    ObjectInvalid,
    NotOnBus,
    CannotExportFactory,
    CannotExportPlain,
    CannotOwnName,
    NameOwnedElsewhere,
};

struct Entry {
    Fault fault;
    int number;
    const char* text;  // "%1".."%9" are filled from error()'s arguments
};

// Indexed by Fault; the order is checked at compile time below.
inline constexpr Entry kTable[] = {
    {Fault::InvalidCall, 5, "Invalid procedure call or argument"},
    {Fault::RecallTooLong, 5, "The RECALL request is longer than %1 characters"},
    {Fault::RecallNeedsQuotes, 5, "NAMES CONTAINING needs its text between double quotes"},
    {Fault::Overflow, 6, "Overflow"},
    {Fault::OutOfMemory, 7, "Out of memory"},
    {Fault::SubscriptOutOfRange, 9, "Subscript out of range"},
    {Fault::TypeMismatch, 13, "Type mismatch"},
    {Fault::FieldTypeMismatch, 13, "Type mismatch: the value does not fit the field '%1'."},
    {Fault::InternalError, 51, "Internal error"},
    {Fault::BadFileName, 52, "Bad file name or number"},
    {Fault::FileNotFound, 53, "File not found"},
    {Fault::FileAlreadyExists, 58, "File already exists"},
    // The description names the drive and the variable that would map it, because this is
    // the error a user meets first.
    {Fault::DriveNotMapped, 68, "Device unavailable: drive %1: is not mapped (set MNEMORA_DRIVE_%1 to a folder)"},
    {Fault::PermissionDenied, 70, "Permission denied"},
    {Fault::PathFileAccess, 75, "Path/File access error"},
    {Fault::PathNotFound, 76, "Path not found"},
    {Fault::ObjectNotSet, 91, "Object variable or With block variable not set"},
    {Fault::InvalidUseOfNull, 94, "Invalid use of Null"},
    {Fault::NoIndex, 3019, "Operation invalid without a current index."},
    {Fault::UpdateWithoutEdit, 3020, "Update or CancelUpdate without AddNew or Edit."},
    {Fault::NoCurrentRecord, 3021, "No current record."},
    {Fault::DuplicateKey, 3022,
     "The changes you requested to the table were not successful because they would create duplicate values "
     "in the index, primary key, or relationship."},
    {Fault::FileNotFoundEngine, 3024, "Couldn't find file '%1'."},
    {Fault::DiskFull, 3026, "Not enough space on disk."},
    {Fault::ReadOnly, 3027, "Cannot update. Database or object is read-only."},
    {Fault::SystemDatabaseMissing, 3028, "Cannot start: the system database '%1' is missing or cannot be opened."},
    {Fault::BadAccount, 3029, "Not a valid account name or password."},
    {Fault::NoTransaction, 3034,
     "You tried to commit or rollback a transaction without first beginning a transaction."},
    {Fault::NotADatabase, 3049, "Cannot open the database. It may not be a database, or the file may be damaged."},
    {Fault::CannotOpenFile, 3051, "Cannot open the database file '%1'."},
    {Fault::CannotOpenOrWrite, 3051, "Cannot open or write the database file."},
    {Fault::CannotMakeSalt, 3051, "Cannot make a password salt."},
    {Fault::CannotHashPassword, 3051, "Cannot hash a password."},
    {Fault::CannotCreateFile, 3051, "Cannot create the database file '%1'."},
    {Fault::QueryStopped, 3059, "The query was stopped."},
    {Fault::QueryTimedOut, 3059, "The query ran longer than %1 ms and was stopped."},
    {Fault::Syntax, 3075, "Syntax error in query: %1"},
    {Fault::TableNotFound, 3078, "Cannot find the input table or query '%1'."},
    {Fault::Engine, 3146, "%1"},
    {Fault::InvalidBookmark, 3159, "Not a valid bookmark."},
    {Fault::FieldTooSmall, 3163,
     "The field '%1' is too small to accept the amount of data you attempted to add. Try inserting or pasting "
     "less data."},
    {Fault::FieldNotUpdatable, 3164, "Field '%1' cannot be updated."},
    {Fault::RecordDeleted, 3167, "Record is deleted."},
    {Fault::InvalidOperation, 3219, "Invalid operation: %1"},
    {Fault::Locked, 3260, "Couldn't update; currently locked by another session on this machine."},
    {Fault::ItemNotFound, 3265, "Item '%1' not found in this collection."},
    {Fault::NotReadOnlySelect, 3296, "%1"},
    {Fault::NumericOverflow, 3349, "Numeric field overflow in '%1'."},
    {Fault::QueryTooComplex, 3360, "%1"},
    {Fault::TooManyRows, 3360, "The query returned more than %1 rows."},
    {Fault::ObjectInvalid, 3420, "Object is invalid or not Set."},
    // The server process's own start failures.
    {Fault::NotOnBus, 1, "Not connected to the session bus"},
    {Fault::CannotExportFactory, 1, "Cannot export the class factory"},
    {Fault::CannotExportPlain, 1, "Cannot export the plain interface"},
    {Fault::CannotOwnName, 1, "Cannot own the bus name"},
    {Fault::NameOwnedElsewhere, 1, "%1 is already owned by another process"},
};

constexpr bool tableInOrder() {
    int i = 0;
    for (const Entry& entry : kTable)
        if (static_cast<int>(entry.fault) != i++) return false;
    return true;
}
static_assert(tableInOrder(), "kTable must list the faults in the order of their enum");

constexpr int number(Fault fault) { return kTable[static_cast<int>(fault)].number; }
// The entry's text, its "%n" markers left as they are.
QString text(Fault fault);
// The error of `fault`: its number, its text with "%1".. filled from `args`, and `detail`.
Error error(Fault fault, std::initializer_list<QString> args = {}, QString detail = {});

}  // namespace mnemora::classic
