// The music library as the intro binds it: dlopen of the built shared object and dlsym of each
// export. Loaded once per process and never closed.
#pragma once

#include "bassmod.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "support/ScopedEnv.h"

namespace bassmod_test {

// Every export of the library, the module title included.
#define BASSMOD_TEST_EXPORTS(X) BASSMOD_EXPORTS(X) BASSMOD_EXTRA_EXPORTS(X)

struct Library {
#define BASSMOD_TEST_POINTER(type, name, params, args) type(*name) params = nullptr;
    BASSMOD_TEST_EXPORTS(BASSMOD_TEST_POINTER)
#undef BASSMOD_TEST_POINTER
};

// The bound library; a missing file or export fails the calling test.
const Library& library();

} // namespace bassmod_test
