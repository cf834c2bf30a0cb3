#pragma once
// Big files written without making the user wait for the disk: writeback
// is started while the file is still being written, and the last flush and
// close happen on a worker thread.
#include <cstdint>
#include <filesystem>

// Asks the kernel to start writing `length` bytes of `fd` from `offset` to
// the disk now, without waiting for them.
void StartWriteback(int fd, int64_t offset, int64_t length);

// Closes `fd` on a worker thread, after flushing it to the disk when `sync`.
// The descriptor belongs to the worker from this call on.
void CloseInBackground(int fd, bool sync);

// Renames `from` over `to`. When `to` exists its blocks are released on the
// worker thread rather than inside the rename; with `flush` the new file and
// the folder entry are flushed to the disk there too. Returns false with
// errno set when the rename failed.
bool RenameReleasingInBackground(const std::filesystem::path& from, const std::filesystem::path& to, bool flush);

// Waits until everything handed to the worker is done (tests; exit).
void WaitBackgroundCloses();
