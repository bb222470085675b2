#pragma once
// Putting a stored copy back on the pasteboard, as copying and pasting an item
// from the window do.
#include <atomic>
#include <cstdint>

#include "common/guarded.h"
#include "common/result.h"
#include "platform/pasteboard.h"
#include "store/sqlite.h"

namespace pastorium::transfer {

// Reads the copy under the lock, sets `self_write_hash` to the hash of what
// capture will read back (before the pasteboard changes, so the watch loop can
// never see the new change count without the mark), then writes one type.
// Errors: "no such item", "unknown category", the stored file list's or text's
// problem, or the page's message key when the pasteboard refused the write.
Result<void> put_back_on_pasteboard(Guarded<store::Connection>& db, std::atomic<std::uint64_t>& self_write_hash,
                                    platform::Pasteboard& pasteboard, std::int64_t id);

}  // namespace pastorium::transfer
