#include "platform/linux/web_view.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/version.h"
#include "platform/linux/gtk_window.h"
#include "platform/linux/interface_font_follower.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/system_fonts.h"
#include "platform/linux/web_assets.h"
#include "platform/linux/webkit_functions.h"
#include "platform/linux/window_background.h"

namespace pastorium::platform::linux_shell {
namespace {

// WebKit's functions, as loaded before any page view exists.
const WebKitFunctions& wk = webkit();

bool on_own_origin(const char* uri) { return uri && on_page_origin(uri); }

// The whole string: a NUL inside a name is part of it, not its end.
std::string string_bytes(JSCValue* value) {
    GBytes* bytes = wk.jsc_value_to_string_as_bytes(value);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", data ? size : 0);
    g_bytes_unref(bytes);
    return text;
}

// The string's length as the page counts it, in UTF-16 code units.
std::optional<std::size_t> code_units(JSCValue* string) {
    JSCValue* length = wk.jsc_value_object_get_property(string, "length");
    if (!length) return std::nullopt;
    double units = wk.jsc_value_to_double(length);
    g_object_unref(length);
    if (!std::isfinite(units) || units < 0) return std::nullopt;
    return static_cast<std::size_t>(units);
}

std::string root_font_classes_script() {
    return linux_shell::root_font_classes_script(root_font_classes(interface_font_name()));
}

// Run as each document starts, before its style is worked out. The page's only user script.
void set_root_font_classes(WebKitUserContentManager* content, const std::string& script) {
    wk.webkit_user_content_manager_remove_all_scripts(content);
    WebKitUserScript* user_script = wk.webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                              nullptr);
    wk.webkit_user_content_manager_add_script(content, user_script);
    wk.webkit_user_script_unref(user_script);
}

// The interface font changes with the desktop's settings (a settings daemon may set it only
// after the program started at login): the page shown and the next one follow. The follower
// goes with the view.
void follow_interface_font(WebKitWebView* view) {
    auto* follower = new InterfaceFontFollower(interface_font_name, [view](const RootFontClasses& classes) {
        std::string script = linux_shell::root_font_classes_script(classes);
        set_root_font_classes(wk.webkit_web_view_get_user_content_manager(view), script);
        wk.webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    GClosure* changed = g_cclosure_new(G_CALLBACK(+[](GtkSettings*, GParamSpec*, gpointer data) {
                                           static_cast<InterfaceFontFollower*>(data)->changed();
                                       }),
                                       follower, +[](gpointer data, GClosure*) {
                                           delete static_cast<InterfaceFontFollower*>(data);
                                       });
    g_object_watch_closure(G_OBJECT(view), changed);
    g_signal_connect_closure(gtk_settings_get_default(), "notify::gtk-font-name", changed, FALSE);
}

// The page's direction, from the stopped view's box down to the button's own label: GTK
// widgets take the default direction unless given their own.
void set_direction_within(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    if (!GTK_IS_CONTAINER(widget)) return;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer data) {
            set_direction_within(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
        },
        GINT_TO_POINTER(direction));
}

// What stands in the page's place once it is no longer loaded: the line just above the
// window's middle and the button on it.
GtkWidget* make_stopped_view(const StoppedPageTexts& texts, GtkWidget** button) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* line = gtk_label_new(texts.line.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(line), TRUE);
    gtk_label_set_justify(GTK_LABEL(line), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(line), 40);
    gtk_widget_set_valign(line, GTK_ALIGN_END);
    gtk_widget_set_margin_start(line, 24);
    gtk_widget_set_margin_end(line, 24);
    gtk_widget_set_margin_bottom(line, 12);
    gtk_box_pack_start(GTK_BOX(box), line, TRUE, TRUE, 0);
    *button = gtk_button_new_with_label(texts.reload.c_str());
    gtk_widget_set_halign(*button, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(*button, GTK_ALIGN_CENTER);
    gtk_box_set_center_widget(GTK_BOX(box), *button);
    if (texts.right_to_left)
        set_direction_within(box, *texts.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    return box;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
        default: return "was ended";
    }
}

}  // namespace

// Where an answer goes: the view, while the document that called is still the one it shows.
// `document` counts loads and web process ends. Answers are scripts that the view runs in the
// page, so no script value of the program's is ever handed to WebKit, whose own script context
// for messages is dropped after ten idle seconds and made anew.
struct PageView::AnswerTarget {
    WebKitWebView* view = nullptr;
    std::uint64_t document = 0;
};

struct PageViewSignals {
    static void on_uri_request(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
    static WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer data);
};

PageView::PageView(PageConfig config, GtkMainWindow& window, std::weak_ptr<AppHandle> app, PageCallHandler handler)
    : config_(std::move(config)),
      window_(window),
      app_(std::move(app)),
      protocol_(std::move(handler), [this](const std::string& script) {
          wk.webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
      }) {
    answers_ = std::make_shared<AnswerTarget>();
    protocol_.hold_calls();

    WebKitWebsiteDataManager* data_manager =
        !config_.data_dir ? wk.webkit_website_data_manager_new(nullptr)
                          : wk.webkit_website_data_manager_new("base-data-directory",
                                                               (*config_.data_dir / "webview").c_str(),
                                                               "base-cache-directory",
                                                               (*config_.data_dir / "webview-cache").c_str(), nullptr);
    WebKitWebContext* context = wk.webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    wk.webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    std::string scheme(kPageScheme);
    wk.webkit_web_context_register_uri_scheme(context, scheme.c_str(), PageViewSignals::on_uri_request, this,
                                              nullptr);
    WebKitSecurityManager* security = wk.webkit_web_context_get_security_manager(context);
    wk.webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    wk.webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (config_.automation) {
        wk.webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(PageViewSignals::on_automation_started), this);
    }

    WebKitUserContentManager* content = wk.webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::pastorium", G_CALLBACK(PageViewSignals::on_script_message),
                     this);
    wk.webkit_user_content_manager_register_script_message_handler(content, "pastorium");
    set_root_font_classes(content, root_font_classes_script());

    WebKitSettings* settings = wk.webkit_settings_new();
    wk.webkit_settings_set_enable_javascript(settings, TRUE);
    wk.webkit_settings_set_enable_developer_extras(settings, FALSE);
    wk.webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    wk.webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    wk.webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    web_view_ = static_cast<WebKitWebView*>(g_object_new(wk.webkit_web_view_get_type(), "web-context", context,
                                                         "user-content-manager", content, "settings", settings,
                                                         "is-controlled-by-automation",
                                                         config_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    answers_->view = web_view_;

    // The page draws nothing until it is whole, so until then the view shows its own background:
    // the theme's window colour, as the window's first frame is.
    GdkRGBA window_colour = theme_window_colour(window_.widget());
    wk.webkit_web_view_set_background_color(web_view_, &window_colour);
    follow_interface_font(web_view_);

    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(PageViewSignals::on_decide_policy), this);
    // A new document has no listeners until it calls again, and nobody waits for the old one's replies.
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event != WEBKIT_LOAD_STARTED) return;
                         auto* page = static_cast<PageView*>(data);
                         page->protocol_.page_loading();
                         ++page->answers_->document;
                     }),
                     this);
    g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(PageViewSignals::on_web_process_terminated),
                     this);
    // The page has its own text size: the view's zoom stays at 100%.
    g_signal_connect(web_view_, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                         if (wk.webkit_web_view_get_zoom_level(view) != 1.0)
                             wk.webkit_web_view_set_zoom_level(view, 1.0);
                     }),
                     nullptr);
    g_signal_connect(
        web_view_, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
            // No inspector, whatever the settings say.
            GList* items = wk.webkit_context_menu_get_items(menu);
            for (GList* it = items; it; it = it->next) {
                auto* item =
                    G_TYPE_CHECK_INSTANCE_CAST(it->data, wk.webkit_context_menu_item_get_type(), WebKitContextMenuItem);
                if (wk.webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
                    wk.webkit_context_menu_remove(menu, item);
                    break;
                }
            }
            return FALSE;
        }),
        nullptr);

    load_page();
    gtk_container_add(GTK_CONTAINER(window_.widget()), GTK_WIDGET(web_view_));
    gtk_widget_show(GTK_WIDGET(web_view_));
    // Keys typed into the window go to the page.
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    // The page takes its messages in order: a script's answer comes after the answers for the keys before it.
    window_.set_after_page_keys([web_view = web_view_](std::function<void()> step) {
        wk.webkit_web_view_evaluate_javascript(
            web_view, "0", -1, nullptr, nullptr, nullptr,
            +[](GObject*, GAsyncResult*, gpointer data) {
                std::unique_ptr<std::function<void()>> step(static_cast<std::function<void()>*>(data));
                (*step)();
            },
            new std::function<void()>(std::move(step)));
    });
}

void PageViewSignals::on_uri_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* page = static_cast<PageView*>(data);
    const char* uri = wk.webkit_uri_scheme_request_get_uri(request);
    const char* path = wk.webkit_uri_scheme_request_get_path(request);
    bool ours = on_own_origin(uri);

    std::optional<ServedAsset> asset;
    if (ours && path) asset = find_asset(path);
    int status = asset ? 200 : 404;
    if (!asset && ours && path && std::string_view(path) == "/favicon.ico") {
        // The page names no icon; the browser asks anyway. The program's icon answers.
        const auto& icon = page->config_.icon_png;
        asset = ServedAsset{"image/png", std::vector<std::uint8_t>(icon.begin(), icon.end())};
        status = 200;
    }
    if (!asset) asset = ServedAsset{"text/plain; charset=utf-8", {'N', 'o', 't', ' ', 'F', 'o', 'u', 'n', 'd'}};

    auto* kept = new std::vector<std::uint8_t>(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        kept->data(), kept->size(), [](gpointer held) { delete static_cast<std::vector<std::uint8_t>*>(held); }, kept);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        wk.webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    wk.webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
    wk.webkit_uri_scheme_response_set_content_type(response, asset->media_type.c_str());
    SoupMessageHeaders* headers = wk.soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    wk.soup_message_headers_append(headers, "Content-Security-Policy", page->config_.content_security_policy.c_str());
    wk.soup_message_headers_append(headers, "Content-Type", asset->media_type.c_str());
    wk.webkit_uri_scheme_response_set_http_headers(response, headers);
    wk.webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The page never leaves the program's origin and opens no window.
gboolean PageViewSignals::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        wk.webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        wk.webkit_navigation_policy_decision_get_navigation_action(G_TYPE_CHECK_INSTANCE_CAST(
            decision, wk.webkit_navigation_policy_decision_get_type(), WebKitNavigationPolicyDecision));
    const char* uri = wk.webkit_uri_request_get_uri(wk.webkit_navigation_action_get_request(action));
    if (on_own_origin(uri) || (uri && std::string_view(uri) == "about:blank")) return FALSE;
    wk.webkit_policy_decision_ignore(decision);
    return TRUE;
}

void PageView::handle_message(JSCValue* message) {
    PageMessage call;
    call.window_label = std::string(kMainWindowLabel);
    const char* shown = wk.webkit_web_view_get_uri(web_view_);
    call.page_uri = shown ? shown : "";
    call.is_object = wk.jsc_value_is_object(message);
    if (call.is_object) {
        JSCValue* cmd = wk.jsc_value_object_get_property(message, "cmd");
        JSCValue* args = wk.jsc_value_object_get_property(message, "args");
        JSCValue* id = wk.jsc_value_object_get_property(message, "id");
        if (cmd && wk.jsc_value_is_string(cmd)) {
            call.name = string_bytes(cmd);
            call.name_code_units = code_units(cmd);
        }
        // The page's bridge sends its arguments as JSON text; an object is written as JSON here.
        if (args && wk.jsc_value_is_string(args)) {
            call.arguments_json = string_bytes(args);
            call.arguments_code_units = code_units(args);
        } else if (args && !wk.jsc_value_is_undefined(args) && !wk.jsc_value_is_null(args)) {
            char* json = wk.jsc_value_to_json(args, 0);
            call.arguments_json = json ? json : "";
            g_free(json);
        }
        if (id && wk.jsc_value_is_string(id)) call.call_id = string_bytes(id);
        for (JSCValue* value : {cmd, args, id})
            if (value) g_object_unref(value);
    }
    // The answer comes on whichever thread answered, maybe long after; it is run in the page on
    // the main thread, unless the document that called has gone. A call without an id the
    // protocol drops unanswered.
    std::weak_ptr<AnswerTarget> target = answers_;
    protocol_.receive(call, app_.lock(),
                      [target, document = answers_->document, id = call.call_id.value_or("")](std::string framed) {
                          post_to_main_loop([target, document, id, framed = std::move(framed)] {
                              auto live = target.lock();
                              if (!live || live->document != document) return;
                              for (const std::string& script : reply_scripts(id, framed))
                                  wk.webkit_web_view_evaluate_javascript(live->view, script.c_str(),
                                                                         static_cast<gssize>(script.size()),
                                                                         nullptr, nullptr, nullptr, nullptr, nullptr);
                          });
                      });
}

void PageView::load_page() {
    wk.webkit_web_view_load_uri(web_view_, (std::string(kPageOrigin) + "/index.html").c_str());
}

void PageView::web_process_ended(const char* why) {
    ++answers_->document;
    protocol_.page_loading();
    const std::string name(config_.product_name);
    if (!process_ends_.may_reload(WebProcessEnds::Clock::now())) {
        std::fprintf(stderr,
                     "error while running %s: the page's web process %s, %zu times within %lld s; "
                     "not loading it again until the user asks\n",
                     name.c_str(), why, WebProcessEnds::kMaxEnds,
                     static_cast<long long>(WebProcessEnds::kWithin.count()));
        show_stopped_view();
        return;
    }
    std::fprintf(stderr, "the page's web process %s; loading the page again\n", why);
    load_page();
}

// Capture, the status-bar icon and the summon shortcut go on without the page; the window
// keeps its place and shows the line and the button instead.
void PageView::show_stopped_view() {
    protocol_.page_stopped();
    StoppedPageTexts texts;
    if (config_.stopped_page) texts = *config_.stopped_page->texts.lock();
    GtkWidget* button = nullptr;
    stopped_view_ = make_stopped_view(texts, &button);
    // Run from the loop, not inside the click that the view's own button is still handling.
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         auto* page = static_cast<PageView*>(data);
                         post_to_main_loop([page] { page->load_page_for_user(); });
                     }),
                     this);
    GtkWidget* view = GTK_WIDGET(web_view_);
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(window_.widget()), view);
    gtk_container_add(GTK_CONTAINER(window_.widget()), stopped_view_);
    gtk_widget_show_all(stopped_view_);
    gtk_widget_grab_focus(button);
}

// A fresh load in the same view starts a new web process; the ends before are forgotten.
void PageView::load_page_for_user() {
    if (!stopped_view_) return;
    gtk_container_remove(GTK_CONTAINER(window_.widget()), stopped_view_);
    stopped_view_ = nullptr;
    GtkWidget* view = GTK_WIDGET(web_view_);
    gtk_container_add(GTK_CONTAINER(window_.widget()), view);
    g_object_unref(view);
    gtk_widget_grab_focus(view);
    process_ends_ = WebProcessEnds{};
    load_page();
}

void PageViewSignals::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    static_cast<PageView*>(data)->handle_message(wk.webkit_javascript_result_get_js_value(message));
}

void PageViewSignals::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                gpointer data) {
    static_cast<PageView*>(data)->web_process_ended(termination_text(reason));
}

WebKitWebView* PageViewSignals::on_automation_web_view(WebKitAutomationSession*, gpointer data) {
    // The driver gets the window "main" itself, never a window of its own.
    auto* page = static_cast<PageView*>(data);
    gtk_widget_show(page->window_.widget());
    return page->web_view_;
}

void PageViewSignals::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* page = static_cast<PageView*>(data);
    WebKitApplicationInfo* info = wk.webkit_application_info_new();
    wk.webkit_application_info_set_name(info, page->config_.product_name.c_str());
    wk.webkit_application_info_set_version(info, version::kMajor, version::kMinor, version::kPatch);
    wk.webkit_automation_session_set_application_info(session, info);
    wk.webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(PageViewSignals::on_automation_web_view), page);
}

}  // namespace pastorium::platform::linux_shell
