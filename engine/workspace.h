// Workspace: one user's session with the engine. It opens databases as that user and
// groups their writes into transactions. Transactions nest; CommitTrans without one open
// fails with a description containing "You tried".
#pragma once

#include "engine/database.h"
#include "base/status.h"

#include <memory>

namespace mnemora::engine {

class Workspace {
public:
    virtual ~Workspace() = default;

    virtual QString name() const = 0;
    virtual QString userName() const = 0;

    // `fileName` is the name as the server writes it; the engine's path resolver turns it
    // into a host path. Fails with "Couldn't find file" when it does not exist.
    virtual Result<std::shared_ptr<Database>> openDatabase(const QString& fileName) = 0;

    virtual Status beginTrans() = 0;
    virtual Status commitTrans() = 0;
    virtual Status rollback() = 0;
    virtual int transactionDepth() const = 0;

    virtual void close() = 0;
};

}  // namespace mnemora::engine
