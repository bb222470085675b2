#include "common/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace pastorium {
namespace {

Error cannot_load(const std::string& what, const char* reason) {
    return make_error("cannot load " + what + ": " + (reason ? reason : "unknown reason"));
}

}  // namespace

Result<SharedLibrary> open_shared_library(const char* file, std::string what, SymbolScope scope) {
    void* handle = dlopen(file, RTLD_NOW | (scope == SymbolScope::global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle) return cannot_load(what, dlerror());
    return SharedLibrary{handle, std::move(what)};
}

Result<void*> find_symbol(const SharedLibrary& library, const char* name) {
    // A symbol may be found with a null address, so only dlerror tells a missing one apart.
    dlerror();
    void* address = dlsym(library.handle, name);
    if (const char* reason = dlerror()) return cannot_load(library.what, reason);
    if (!address) return make_error("cannot load " + library.what + ": " + name + " has no address");
    return address;
}

}  // namespace pastorium
