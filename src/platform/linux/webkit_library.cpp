#include "platform/linux/webkit_library.h"

#include <dlfcn.h>

#include <string>

#include "platform/linux/webkit_functions.h"

namespace pastorium::platform::linux_shell {
namespace {

constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

WebKitFunctions loaded_functions;
bool loaded = false;

Error cannot_load(const char* reason) {
    return make_error(std::string("cannot load WebKitGTK: ") + (reason ? reason : "unknown reason"));
}

}  // namespace

const WebKitFunctions& webkit() { return loaded_functions; }

Result<void> load_webkit_library() {
    if (loaded) return success();
    // Global: the libraries WebKit brings (GTK's among them) are the ones the program runs on.
    void* library = dlopen(kWebKitLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!library) return cannot_load(dlerror());
    WebKitFunctions functions;
#define PASTORIUM_TAKE_WEBKIT_FUNCTION(name)                                         \
    dlerror();                                                                       \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name)); \
    if (!functions.name) return cannot_load(dlerror());
    PASTORIUM_WEBKIT_FUNCTIONS(PASTORIUM_TAKE_WEBKIT_FUNCTION)
#undef PASTORIUM_TAKE_WEBKIT_FUNCTION
    loaded_functions = functions;
    loaded = true;
    return success();
}

}  // namespace pastorium::platform::linux_shell
