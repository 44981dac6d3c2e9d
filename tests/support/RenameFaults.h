#pragma once
// Renames refused on purpose, as Windows refuses to rename a file that another program holds
// open: a test linked with sw_renamefaults has the C library's rename calls of its own code and
// static libraries (the platform layer's moveFileNoReplace among them) wrapped at link time.
// Nothing is refused until a test asks.

#include <string>

namespace renamefaults {

// Refuses (EACCES) every rename or link whose source path ends in `tail`; empty: none.
void refuseMovesOf(const std::string& tail);
// How many were refused since the last call of refuseMovesOf.
int refusedCount();

}  // namespace renamefaults
