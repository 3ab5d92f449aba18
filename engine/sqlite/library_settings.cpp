#include "engine/sqlite/library_settings.h"

#include <sqlite3.h>

namespace mnemora::engine::sqlite {

void applyLibrarySettings() {
    // sqlite3_config is allowed only before the library starts, which the first open does;
    // the static makes this run once, whichever thread opens first.
    static const bool applied = [] {
        return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalBytes) == SQLITE_OK;
    }();
    (void)applied;
}

}  // namespace mnemora::engine::sqlite
