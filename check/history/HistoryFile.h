#pragma once

#include <string>

#include "history/HistoryTypes.h"

namespace veldorik {

// The history's file on disk: where it lives, how a new one is made whole, whether a file is
// ours, and how a history is read where it cannot be written.

// "the history PATH: WHY", a failure of the system or of SQLite.
HistoryError historyFailed(const std::string& path, const std::string& why);
// "PATH is not a Veldorik history: WHY; it is left as it is ...", a file that is not ours.
HistoryError notAHistory(const std::string& path, const std::string& why);

// Makes the folders of `path` that are missing, private to the user. Throws HistoryError.
void makeFolders(const std::string& path);

// Makes a new history at `path` through the SQLite VFS `vfs` (the default one when empty): in a
// file of its own beside `path`, given that name only once it is whole (its schema written, the
// write-ahead log copied into it, synced), so that nobody ever opens a file half made; a file
// made meanwhile by another writer wins. On a failure nothing of it is left. Throws HistoryError.
void createHistoryFile(const std::string& path, const std::string& vfs = {});

// Looks at the file's first bytes, without opening it as a database (which may write to it):
// an SQLite file of ours has the SQLite header and our application id. Throws HistoryError,
// foreign when it is not ours.
void checkHeader(const std::string& path);

// Whether this user may make files in the folder of `path`: SQLite needs to make the
// write-ahead log's index (-shm) there to read a history in WAL mode with locks.
bool canWriteFolderOf(const std::string& path);

// The URI that opens `path` as an immutable snapshot: read as it is on disk, no lock taken and
// nothing made beside it (open with SQLITE_OPEN_URI).
std::string snapshotUri(const std::string& path);

}  // namespace veldorik
