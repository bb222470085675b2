#pragma once
// Libraries opened at run time instead of linked: a start that never needs one does
// not pay the dynamic loader for it and everything it brings.
#include <string>

#include "common/result.h"

namespace pastorium {

// Whether the library's symbols also serve the libraries loaded after it.
enum class SymbolScope { local, global };

// An opened library; never closed, so the functions taken from it last for the run.
struct SharedLibrary {
    void* handle = nullptr;
    // What the errors call it ("WebKitGTK").
    std::string what;
};

// Opens `file` with every symbol bound now. Fails with "cannot load <what>: " and the loader's reason.
Result<SharedLibrary> open_shared_library(const char* file, std::string what, SymbolScope scope);

// The address of `name` in the library. Fails with "cannot load <what>: " and the loader's reason.
Result<void*> find_symbol(const SharedLibrary& library, const char* name);

// Sets `function` to the library's `name`, typed as the caller's declaration types it.
template <class Function>
Result<void> take_function(const SharedLibrary& library, const char* name, Function*& function) {
    ASSIGN_OR_RETURN(address, find_symbol(library, name));
    function = reinterpret_cast<Function*>(*address);
    return success();
}

}  // namespace pastorium
