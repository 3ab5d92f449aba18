// The PostgreSQL server of the tests: the one the PG* variables name (./test starts a
// throw-away cluster with pg_virtualenv). MNEMORA_NEED_POSTGRES() in a fixture's SetUp
// fails the test when no server answers and MNEMORA_PG_REQUIRED is set (./test sets it),
// and skips it otherwise, so a plain ctest run without a server stays usable.
#pragma once

#include "base/classic_errors.h"
#include "engine/pool_format.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace mnemora::testing {

inline constexpr char kDatabaseUri[] = "postgresql://";

// Empty when the server answers; else why not.
inline std::string postgresMissing() {
    const Result<QList<engine::PoolSchema>> pools = engine::listPools(QString::fromLatin1(kDatabaseUri));
    if (pools || pools.error().number != classic::number(classic::Fault::CannotOpenOrWrite)) return {};
    return "no PostgreSQL server answers (PGHOST/PGPORT): ./test runs these tests inside pg_virtualenv (" +
           pools.error().detail.toStdString() + ")";
}

}  // namespace mnemora::testing

#define MNEMORA_NEED_POSTGRES()                                                        \
    do {                                                                               \
        if (const std::string missing = ::mnemora::testing::postgresMissing(); !missing.empty()) { \
            if (qEnvironmentVariableIsSet("MNEMORA_PG_REQUIRED")) FAIL() << missing;   \
            GTEST_SKIP() << missing;                                                   \
        }                                                                              \
    } while (false)
