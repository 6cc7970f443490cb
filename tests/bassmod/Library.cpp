/*
 * Binds the shared object on the first call to library() and hands the same table to each later
 * caller. A failed load or missing export fails the test that asked first and leaves the pointers
 * concerned null.
 */
#include "Library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace bassmod_test {

const Library& library() {
    static const Library bound = [] {
        Library lib;
        void* handle = dlopen(BASSMOD_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            ADD_FAILURE() << "cannot load " << BASSMOD_PATH << ": " << dlerror();
            return lib;
        }
#define BASSMOD_TEST_BIND(type, name, params, args)                                                \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, "BASSMOD_" #name));              \
    if (lib.name == nullptr) ADD_FAILURE() << "missing export BASSMOD_" #name;
        BASSMOD_TEST_EXPORTS(BASSMOD_TEST_BIND)
#undef BASSMOD_TEST_BIND
        return lib;
    }();
    return bound;
}

} // namespace bassmod_test
