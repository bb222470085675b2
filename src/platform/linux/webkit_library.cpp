#include "platform/linux/webkit_library.h"

#include "common/shared_library.h"
#include "platform/linux/webkit_functions.h"

namespace pastorium::platform::linux_shell {
namespace {

constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

WebKitFunctions loaded_functions;
bool loaded = false;

}  // namespace

const WebKitFunctions& webkit() { return loaded_functions; }

Result<void> load_webkit_library() {
    if (loaded) return success();
    // Global: the libraries WebKit brings (GTK's among them) are the ones the program runs on.
    ASSIGN_OR_RETURN(library, open_shared_library(kWebKitLibrary, "WebKitGTK", SymbolScope::global));
    WebKitFunctions functions;
#define PASTORIUM_TAKE_WEBKIT_FUNCTION(name) RETURN_IF_ERROR(take_function(*library, #name, functions.name));
    PASTORIUM_WEBKIT_FUNCTIONS(PASTORIUM_TAKE_WEBKIT_FUNCTION)
#undef PASTORIUM_TAKE_WEBKIT_FUNCTION
    loaded_functions = functions;
    loaded = true;
    return success();
}

}  // namespace pastorium::platform::linux_shell
