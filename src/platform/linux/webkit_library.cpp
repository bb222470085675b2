#include "platform/linux/webkit_library.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gmodule.h>

#include <memory>
#include <utility>

#include "common/shared_library.h"
#include "common/threads.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/webkit_functions.h"

namespace pastorium::platform::linux_shell {
namespace {

constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

WebKitFunctions loaded_functions;
bool loaded = false;

// Xlib opens libXcursor for its bitmap hooks on the first depth-1 pixmap and on the first image
// put into one: the window's icon mask does both. Taken here, before the load starts, so that
// showing the window does not wait behind the loader's lock for the whole load.
void open_xlib_bitmap_hooks() {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return;
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    Pixmap bitmap = XCreatePixmap(display, DefaultRootWindow(display), 1, 1, 1);
    GC gc = XCreateGC(display, bitmap, 0, nullptr);
    char bits[1] = {0};
    XImage* image =
        XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 1, XYBitmap, 0, bits, 1, 1, 8, 0);
    if (image) {
        XPutImage(display, bitmap, gc, image, 0, 0, 0, 0, 1, 1);
        image->data = nullptr;  // the bits are on the stack
        XDestroyImage(image);
    }
    XFreeGC(display, gc);
    XFreePixmap(display, bitmap);
}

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

void load_webkit_library_in_background(std::function<void(Result<void>)> done) {
    open_xlib_bitmap_hooks();
    // Held here too: a thread that cannot start takes its copy with it, and the failure is answered all the same.
    auto answer = std::make_shared<std::function<void(Result<void>)>>(std::move(done));
    // The table is written before the step is queued, and read only after it ran.
    auto started = spawn_detached([answer] {
        // Through GModule first, holding its lock for the whole load: the libraries' constructors
        // open modules through it, and GTK looks symbols up through it on the main thread, so a
        // bare dlopen here could hold the loader's lock while GModule's is wanted, and the other
        // way round there: the two threads would wait for each other for good. Kept open for the run.
        g_module_open(kWebKitLibrary, G_MODULE_BIND_LAZY);
        auto outcome = load_webkit_library();
        post_to_main_loop([answer, outcome = std::move(outcome)] { (*answer)(outcome); });
    });
    if (!started)
        post_to_main_loop([answer, why = "cannot load WebKitGTK: no thread to load it on: " + started.error()] {
            (*answer)(make_error(why));
        });
}

}  // namespace pastorium::platform::linux_shell
