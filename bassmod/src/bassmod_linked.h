// The library's exports as linked C++ functions, for a target that links the library into the
// program instead of loading it (the web page). Same list, same signatures as bassmod.h; the
// names live in a namespace so they never meet the run-time binding's pointers of the same
// names.
#pragma once

#define BASSMOD_NO_PROTOTYPES
#include "bassmod.h"

namespace bassmod::linked {
#define BASSMOD_LINKED_PROTOTYPE(type, name, params, args) type name params;
BASSMOD_EXPORTS(BASSMOD_LINKED_PROTOTYPE)
BASSMOD_EXTRA_EXPORTS(BASSMOD_LINKED_PROTOTYPE)
#undef BASSMOD_LINKED_PROTOTYPE

// The page's sound asks for more: mixes until the page holds enough ahead of what it plays.
void FillOutput();
} // namespace bassmod::linked
