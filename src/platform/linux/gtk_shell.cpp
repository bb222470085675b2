#include "platform/linux/gtk_shell.h"

#include <glib-unix.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "common/pixbuf.h"
#include "common/version.h"
#include "platform/data_dir.h"
#include "platform/linux/gtk_start.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/web_assets.h"
#include "platform/linux/x11_property.h"
#include "platform/linux/x11_workspace.h"
#include "platform/page_protocol.h"

namespace pastorium::platform::linux_shell {
namespace {

class GtkApp;

bool on_own_origin(const char* uri) { return uri && on_page_origin(uri); }

class GtkMainWindow : public Window {
public:
    GtkMainWindow(GtkApp& app, GtkWidget* widget) : app_(app), widget_(widget) {}
    std::string label() const override { return std::string(kMainWindowLabel); }
    void show() override;
    void hide() override;
    void focus() override;
    void unminimize() override;
    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_focused() const override;
    bool is_on_current_workspace() const override;
    void move_to_current_workspace() override;

    GtkWidget* widget() const { return widget_; }

private:
    template <class T>
    T on_main(const std::function<T()>& step) const;

    GtkApp& app_;
    GtkWidget* widget_;
};

class GtkApp : public AppHandle {
public:
    explicit GtkApp(ShellConfig config) : config_(std::move(config)) { remember_main_thread(); }

    bool on_main_thread() const { return is_main_thread(); }

    Result<void> emit(const std::string& event, const nlohmann::json& payload) override {
        post_to_main_loop([this, script = event_script(event, payload)]() mutable {
            if (protocol_) protocol_->send_event(std::move(script));
        });
        return success();
    }

    void run_on_main_thread(const std::function<void()>& step) override {
        // Once the loop is gone nothing would ever run a step handed to it.
        if (!on_main_thread() && quitting_.load()) return;
        run_on_main_loop(step);
    }

    Result<std::filesystem::path> app_data_dir() override { return user_app_data_dir(config_.bundle_identifier); }

    std::shared_ptr<Window> window(const std::string& label) override {
        if (label == kMainWindowLabel) return main_window_;
        return nullptr;
    }

    void hide() override {
        run_on_main_thread([this] {
            if (main_window_) main_window_->hide();
        });
    }

    void exit(int code) override {
        exit_code_ = code;
        post_to_main_loop([this] { quit(); });
    }

    void quit() {
        if (quitting_.exchange(true)) return;
        gtk_main_quit();
    }

    int exit_code() const { return exit_code_.load(); }

    // The window "main", shown at once unless the start is hidden; its page comes with the web view.
    void create_main_window(std::function<void(Window&, WindowEvent&)> listener);
    // The web view in the window, its page loading; the page's calls wait for `program_ready`.
    void create_web_view(PageCallHandler invoke_handler);
    void program_ready() { protocol_->release_calls(); }

    const ShellConfig& config() const { return config_; }
    void set_self(std::weak_ptr<GtkApp> self) { self_ = std::move(self); }

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer data);
    static gboolean on_window_key_release(GtkWidget*, GdkEventKey* event, gpointer data);
    void request_close();
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer data);
    static void on_uri_request(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
    static WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer data);

    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);

    ShellConfig config_;
    std::weak_ptr<GtkApp> self_;
    std::shared_ptr<GtkMainWindow> main_window_;
    WebKitWebView* web_view_ = nullptr;
    std::function<void(Window&, WindowEvent&)> listener_;
    std::unique_ptr<PageProtocol> protocol_;
    std::optional<guint16> swallowed_release_;
    std::atomic<bool> quitting_{false};
    std::atomic<int> exit_code_{0};
};

template <class T>
T GtkMainWindow::on_main(const std::function<T()>& step) const {
    if (app_.on_main_thread()) return step();
    T value{};
    app_.run_on_main_thread([&] { value = step(); });
    return value;
}

void GtkMainWindow::show() {
    on_main<bool>([this] {
        gtk_widget_show(widget_);
        return true;
    });
}

void GtkMainWindow::hide() {
    on_main<bool>([this] {
        gtk_widget_hide(widget_);
        return true;
    });
}

void GtkMainWindow::focus() {
    on_main<bool>([this] {
        GdkWindow* window = gtk_widget_get_window(widget_);
        // The window manager weighs focus requests by time; the server's "now" is always current.
        guint32 now = window ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(GTK_WINDOW(widget_), now);
        return true;
    });
}

void GtkMainWindow::unminimize() {
    on_main<bool>([this] {
        gtk_window_deiconify(GTK_WINDOW(widget_));
        return true;
    });
}

bool GtkMainWindow::is_visible() const {
    return on_main<bool>([this] { return gtk_widget_get_visible(widget_) != FALSE; });
}

bool GtkMainWindow::is_minimized() const {
    return on_main<bool>([this] {
        GdkWindow* window = gtk_widget_get_window(widget_);
        return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

// The window manager's active window, not GTK's own flag: inside a key grab's
// handler the grab has just sent the focused window a FocusOut.
bool GtkMainWindow::is_focused() const {
    return on_main<bool>([this] {
        GdkWindow* window = gtk_widget_get_window(widget_);
        if (!window || !gtk_widget_get_visible(widget_)) return false;
        Display* display = GDK_WINDOW_XDISPLAY(window);
        Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        auto windows = window_property_items(display, DefaultRootWindow(display), active, XA_WINDOW);
        return !windows.empty() && windows[0] == GDK_WINDOW_XID(window);
    });
}

bool GtkMainWindow::is_on_current_workspace() const {
    return on_main<bool>([this] { return window_on_current_desktop(gtk_widget_get_window(widget_)); });
}

// Only a window the window manager holds moves; a hidden one comes up on the workspace in use anyway.
void GtkMainWindow::move_to_current_workspace() {
    on_main<bool>([this] {
        if (GdkWindow* window = gtk_widget_get_window(widget_)) gdk_x11_window_move_to_current_desktop(window);
        return true;
    });
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    WindowEvent event{WindowEvent::Kind::close_requested};
    if (app->listener_ && app->main_window_) app->listener_(*app->main_window_, event);
    return event.refuse_close ? TRUE : FALSE;
}

// As the close button: the window listener decides what a close request does.
void GtkApp::request_close() { on_delete(nullptr, nullptr, this); }

// The letter a key gives on the first layout: Ctrl+Q stays Ctrl+Q on an Arabic or Greek layout.
guint latin_keyval(const GdkEventKey* event) {
    guint keyval = gdk_keyval_to_lower(event->keyval);
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return keyval;
    guint first_layout = 0;
    if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                            event->hardware_keycode, GdkModifierType(event->state), 0, &first_layout,
                                            nullptr, nullptr, nullptr))
        return gdk_keyval_to_lower(first_layout);
    return keyval;
}

// Quit and Close Window of a desktop application without a menu bar. Caught on
// the window before GTK hands the key to the focused web view, so the page never sees them.
gboolean GtkApp::on_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    constexpr guint kModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    if ((event->state & kModifiers) != GDK_CONTROL_MASK) return FALSE;
    switch (latin_keyval(event)) {
    case GDK_KEY_q:
        app->swallowed_release_ = event->hardware_keycode;
        app->exit(0);
        return TRUE;
    case GDK_KEY_w:
        app->swallowed_release_ = event->hardware_keycode;
        app->request_close();
        return TRUE;
    default:
        return FALSE;
    }
}

// The release of a key taken above does not reach the page either.
gboolean GtkApp::on_window_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    if (!app->swallowed_release_ || *app->swallowed_release_ != event->hardware_keycode) return FALSE;
    app->swallowed_release_.reset();
    return TRUE;
}

void GtkApp::on_uri_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    bool ours = on_own_origin(uri);

    std::optional<ServedAsset> asset;
    if (ours && path) asset = find_asset(path);
    int status = asset ? 200 : 404;
    if (!asset && ours && path && std::string_view(path) == "/favicon.ico") {
        // The page names no icon; the browser asks anyway. The program's icon answers.
        const auto& icon = app->config().icon_png;
        asset = ServedAsset{"image/png", std::vector<std::uint8_t>(icon.begin(), icon.end())};
        status = 200;
    }
    if (!asset) asset = ServedAsset{"text/plain; charset=utf-8", {'N', 'o', 't', ' ', 'F', 'o', 'u', 'n', 'd'}};

    auto* kept = new std::vector<std::uint8_t>(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                               [](gpointer held) { delete static_cast<std::vector<std::uint8_t>*>(held); },
                                               kept);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, asset->media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", app->config().content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", asset->media_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The page never leaves the program's origin and opens no window.
gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (on_own_origin(uri) || (uri && std::string_view(uri) == "about:blank")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& framed) {
    JSCValue* value = jsc_value_new_from_json(context, framed.c_str());
    if (!value) value = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// The whole string: a NUL inside a name is part of it, not its end.
std::string string_bytes(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", data ? size : 0);
    g_bytes_unref(bytes);
    return text;
}

void GtkApp::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCContext* context = jsc_value_get_context(message);
    PageMessage call;
    call.window_label = std::string(kMainWindowLabel);
    const char* shown = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
    call.page_uri = shown ? shown : "";
    call.is_object = jsc_value_is_object(message);
    if (call.is_object) {
        JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
        JSCValue* args = jsc_value_object_get_property(message, "args");
        if (cmd && jsc_value_is_string(cmd)) call.name = string_bytes(cmd);
        if (args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
            char* json = jsc_value_to_json(args, 0);
            call.arguments_json = json ? json : "";
            g_free(json);
        }
        if (cmd) g_object_unref(cmd);
        if (args) g_object_unref(args);
    }
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // The reply comes back on whichever thread answered; the web view takes it on the main thread.
    protocol_->receive(call, self_.lock(), [reply, context](std::string framed) {
        post_to_main_loop([reply, context, framed = std::move(framed)] {
            send_reply(reply, context, framed);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    });
}

gboolean GtkApp::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    static_cast<GtkApp*>(data)->handle_message(message, reply);
    return TRUE;
}

WebKitWebView* GtkApp::on_automation_web_view(WebKitAutomationSession*, gpointer data) {
    // The driver gets the window "main" itself, never a window of its own.
    auto* app = static_cast<GtkApp*>(data);
    if (app->main_window_) gtk_widget_show(app->main_window_->widget());
    return app->web_view_;
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->config().product_name.c_str());
    webkit_application_info_set_version(info, version::kMajor, version::kMinor, version::kPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), app);
}

GdkPixbuf* pixbuf_from_png(std::span<const std::uint8_t> png) {
    auto decoded = pixbuf_from_bytes(png, "png");
    return decoded ? decoded->release() : nullptr;
}

void GtkApp::create_main_window(std::function<void(Window&, WindowEvent&)> listener) {
    listener_ = std::move(listener);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config_.window_title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config_.width, config_.height);
    gtk_window_set_resizable(GTK_WINDOW(window), config_.resizable ? TRUE : FALSE);
    GdkGeometry hints{};
    hints.min_width = config_.min_width;
    hints.min_height = config_.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (GdkPixbuf* icon = pixbuf_from_png(config_.icon_png)) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), this);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_window_key_release), this);
    main_window_ = std::make_shared<GtkMainWindow>(*this, window);
    if (config_.start_hidden) return;
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));
    // The window goes up now, not when the loop first runs after the rest of the start.
    gdk_display_flush(gtk_widget_get_display(window));
}

void GtkApp::create_web_view(PageCallHandler invoke_handler) {
    protocol_ = std::make_unique<PageProtocol>(std::move(invoke_handler), [this](const std::string& script) {
        webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    protocol_->hold_calls();

    // Local storage (the page's text size) lives under the data folder and survives restarts.
    std::string storage, cache;
    if (auto data_dir = app_data_dir()) {
        storage = (*data_dir / "webview").string();
        cache = (*data_dir / "webview-cache").string();
    }
    WebKitWebsiteDataManager* data_manager =
        storage.empty() ? webkit_website_data_manager_new(nullptr)
                        : webkit_website_data_manager_new("base-data-directory", storage.c_str(), "base-cache-directory",
                                                          cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    std::string scheme(kPageScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_uri_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (config_.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::pastorium", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "pastorium", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content, "settings", settings, "is-controlled-by-automation",
                                             config_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);

    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // A new document has no listeners until it calls again.
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_STARTED) static_cast<GtkApp*>(data)->protocol_->page_loading();
                     }),
                     this);
    // The page has its own text size: the view's zoom stays at 100%.
    g_signal_connect(web_view_, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                         if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
                     }),
                     nullptr);
    g_signal_connect(web_view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
                         // No inspector, whatever the settings say.
                         GList* items = webkit_context_menu_get_items(menu);
                         for (GList* it = items; it; it = it->next) {
                             auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
                             if (webkit_context_menu_item_get_stock_action(item) ==
                                 WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
                                 webkit_context_menu_remove(menu, item);
                                 break;
                             }
                         }
                         return FALSE;
                     }),
                     nullptr);

    webkit_web_view_load_uri(web_view_, (std::string(kPageOrigin) + "/index.html").c_str());
    gtk_container_add(GTK_CONTAINER(main_window_->widget()), GTK_WIDGET(web_view_));
    gtk_widget_show(GTK_WIDGET(web_view_));
    // Keys typed into the window go to the page.
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

}  // namespace

int run_shell(ShellBuilder builder, ShellConfig config, int argc, char** argv) {
    if (auto display = find_display(); !display) {
        std::fprintf(stderr, "error while running Pastorium: %s\n", display.error().c_str());
        return 1;
    }
    // Before GTK: a second start only hands its arguments over and ends.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto app_slot = std::make_shared<std::weak_ptr<GtkApp>>();
    auto claimed = claim_session(config.bundle_identifier, arguments,
                                 [app_slot, handed = builder.on_second_start](std::vector<std::string> arguments) {
                                     if (auto held = app_slot->lock(); held && handed) handed(*held, arguments);
                                 });
    if (!claimed) {
        std::fprintf(stderr, "error while running Pastorium: %s\n", claimed.error().c_str());
        return 1;
    }
    if (claimed->handed_over) {
        std::fprintf(stderr, config.start_hidden ? "Pastorium is already running.\n"
                                                 : "Pastorium is already running; its window was brought up.\n");
        return 0;
    }
    if (auto started = start_gtk(&argc, &argv); !started) {
        std::fprintf(stderr, "error while running Pastorium: %s\n", started.error().c_str());
        return 1;
    }
    auto app = std::make_shared<GtkApp>(std::move(config));
    app->set_self(app);
    *app_slot = app;
    // Both signals end the loop, from here on: the process then leaves with status 0.
    auto stop = +[](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGINT, stop, app.get());
    g_unix_signal_add(SIGTERM, stop, app.get());

    // Taken before any window or service exists: the page keeps its storage in the folder.
    // A folder that cannot be made is setup's failure to report.
    if (auto data_dir = app->app_data_dir()) {
        std::error_code unmade;
        std::filesystem::create_directories(*data_dir, unmade);
        if (!unmade) {
            auto lock = lock_data_dir(*data_dir);
            if (!lock) {
                if (lock.error() == data_dir_in_use_text(*data_dir))
                    std::fprintf(stderr, "%s\n", lock.error().c_str());
                else
                    std::fprintf(stderr, "error while running Pastorium: %s\n", lock.error().c_str());
                return 1;
            }
            app->states().manage(std::move(lock).value());
        }
    }

    // The window first, then its page: both go on while the rest of the start runs.
    // The page's calls wait until setup has run, so it sees the order of a start that built them last.
    app->create_main_window(std::move(builder.window_listener));
    app->create_web_view(std::move(builder.invoke_handler));

    for (const auto& plugin : builder.plugins)
        if (plugin.install) plugin.install(*app);
    if (builder.register_platform) builder.register_platform(*app);

    struct Ready {
        std::shared_ptr<GtkApp> app;
        std::function<Result<void>(const AppHandlePtr&)> setup;
    };
    auto* ready = new Ready{app, std::move(builder.setup)};
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer data) -> gboolean {
            auto* ready = static_cast<Ready*>(data);
            if (ready->setup && !ready->setup(ready->app))
                ready->app->exit(1);
            else
                ready->app->program_ready();
            return G_SOURCE_REMOVE;
        },
        ready, +[](gpointer data) { delete static_cast<Ready*>(data); });

    gtk_main();
    return app->exit_code();
}

}  // namespace pastorium::platform::linux_shell
