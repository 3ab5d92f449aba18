// TransactionLevels: the connections a workspace opened and the transaction depth it
// carries to each, for both engines. A connection that joins inside a transaction enters
// every open level; begin() opens a level on every open connection, end() closes the
// innermost level on those that reached it, and closeAll() rolls back what is open and
// closes them. `Connection` offers isOpen(), close(), pushTransaction(),
// popTransaction(bool commit) and transactionDepth(). Connections are held weakly: one the
// workspace's databases no longer use drops out.
#pragma once

#include "base/status.h"
#include "engine/errors.h"

#include <memory>
#include <vector>

namespace mnemora::engine {

template <typename Connection>
class TransactionLevels {
public:
    Status join(const std::shared_ptr<Connection>& connection) {
        for (int level = 0; level < depth_; ++level) {
            if (auto s = connection->pushTransaction(); !s) return s;
        }
        connections_.push_back(connection);
        return Status::ok();
    }

    Status begin() {
        for (const auto& connection : live()) {
            if (auto s = connection->pushTransaction(); !s) return s;
        }
        ++depth_;
        return Status::ok();
    }

    Status end(bool commit) {
        if (depth_ == 0) return errors::noTransaction();
        for (const auto& connection : live()) {
            if (connection->transactionDepth() < depth_) continue;
            if (auto s = connection->popTransaction(commit); !s) return s;
        }
        --depth_;
        return Status::ok();
    }

    int depth() const { return depth_; }

    void closeAll() {
        while (depth_ > 0) {
            if (!end(false)) break;
        }
        for (const auto& connection : live()) connection->close();
        connections_.clear();
        depth_ = 0;
    }

private:
    std::vector<std::shared_ptr<Connection>> live() {
        std::vector<std::shared_ptr<Connection>> open;
        std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : connections_) {
            if (auto connection = weak.lock(); connection && connection->isOpen()) open.push_back(connection);
        }
        return open;
    }

    std::vector<std::weak_ptr<Connection>> connections_;
    int depth_ = 0;
};

}  // namespace mnemora::engine
