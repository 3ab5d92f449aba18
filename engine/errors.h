// The engine's error numbers and descriptions. Where the server tests a description
// (for example "No current record." or a commit text containing "You tried"), the text
// here is the one it expects; the numbers follow the classic engine's so that logs read
// the same.
#pragma once

#include "engine/status.h"

namespace mnemora::engine::errors {

enum Number : int {
    kOverflow = 6,
    kSubscriptOutOfRange = 9,
    kFileNotFound = 53,
    kObjectNotSet = 91,
    kNoCurrentRecord = 3021,
    kDuplicateKey = 3022,
    kFileNotFoundEngine = 3024,
    kBadAccount = 3029,
    kNoTransaction = 3034,
    kCannotUpdate = 3027,
    kNotAValidPath = 3044,
    kCannotOpen = 3051,
    kSyntax = 3075,
    kRecordDeleted = 3167,
    kUpdateWithoutEdit = 3020,
    kFieldTooSmall = 3163,
    kTableNotFound = 3078,
    kLockedByOther = 3260,
    kItemNotFound = 3265,
    kNoIndex = 3019,
    kNumericOverflow = 3349,
    kNotReadOnlySelect = 3296,
    kQueryTooComplex = 3360,
    kQueryCancelled = 3059,
    kObjectInvalid = 3420,
    kInvalidOperation = 3219,
    kEngine = 3146,
};

Error noCurrentRecord();
Error noTransaction();
Error locked(const QString& detail = {});
Error fieldTooSmall(const QString& field);
Error itemNotFound(const QString& item);
Error objectInvalid();
Error objectNotSet();
Error updateWithoutEdit();
Error recordDeleted();
Error readOnly();
Error invalidOperation(const QString& what);
Error badAccount();
Error fileNotFound(const QString& path);
Error subscriptOutOfRange();
Error overflow();
Error numericOverflow(const QString& field);
Error syntax(const QString& what, const QString& detail = {});
Error engine(const QString& what, const QString& detail = {});

}  // namespace mnemora::engine::errors
