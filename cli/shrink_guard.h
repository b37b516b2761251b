// A read-only mapping of a file that another program may truncate while it is read. The kernel
// answers a read of a mapped page past the file's new end with SIGBUS, which would end the
// process; while a mapping is guarded, the handler puts zero-filled memory in place of the pages
// from the fault on and records that the file shrank, and the read goes on. The reader checks
// fileShrank() before it uses what it read: anything read after the first fault is not the
// file's.
//
// The handler only maps memory and sets a flag, so any number of threads may read the mapping
// at once. A SIGBUS anywhere else keeps its default action. POSIX only; one mapping at a time.
#pragma once

#include <cstddef>

namespace talvora {

// Guards [base, base + size) until unguardMapping(); installs the handler on first use. False
// when the handler cannot be installed (the mapping should not be used then).
bool guardMapping(void* base, std::size_t size);
void unguardMapping();

// True once a read of the guarded mapping found its page gone.
bool fileShrank();

}  // namespace talvora
