// SQLite's process-wide settings, applied once, before the process opens its first database.
// Every place in the engine that opens a database file calls applyLibrarySettings() first;
// a later call does nothing. Settings SQLite refuses (the library already started by
// another part of the process) leave its defaults, which are correct, only slower.
#pragma once

namespace mnemora::engine::sqlite {

// Each transaction level keeps the pages it changed in a statement journal, so that it can
// be rolled back alone. SQLite moves that journal to a temporary file past 64 KiB, and a
// MEMORIZE nested in a longer transaction (a batch, a client's own transaction) touches
// about that many pages: each of its rows then cost page writes to a file. Kept in memory
// up to kStatementJournalBytes per level, and the levels are bounded by the nesting limit.
inline constexpr int kStatementJournalBytes = 4 << 20;

void applyLibrarySettings();

}  // namespace mnemora::engine::sqlite
