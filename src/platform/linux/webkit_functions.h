/*
 * Each name in the list below is expanded twice. WebKitFunctions turns it into a pointer field,
 * and load_webkit_library turns it into a lookup that fills that field by the name's string.
 * Because of this, one added line here gives both the field and its lookup. The web view calls
 * only through webkit(), which returns a single table. That table keeps every field null until
 * every lookup has succeeded, and is then assigned whole, so callers never see a table that is
 * only partly filled.
 */
#pragma once
// The functions of WebKitGTK (and of the libraries it brings: JavaScriptCore,
// libsoup) that the web view calls, each typed from WebKit's own declaration and
// taken from the library that load_webkit_library (webkit_library.h) loaded.
// Nothing else names a WebKit function: the program does not link WebKitGTK, so
// a call made directly, or through a cast macro that calls *_get_type, fails to link.
#include <webkit2/webkit2.h>

namespace pastorium::platform::linux_shell {

// X is a one-argument macro that each use site defines, expands this list with, and undefines
// straight after. The names sit in alphabetical order. This order is also the order of the fields
// in WebKitFunctions and the order in which load_webkit_library looks the symbols up.
#define PASTORIUM_WEBKIT_FUNCTIONS(X)                                           \
    X(jsc_value_is_null)                                                        \
    X(jsc_value_is_object)                                                      \
    X(jsc_value_is_string)                                                      \
    X(jsc_value_is_undefined)                                                   \
    X(jsc_value_object_get_property)                                            \
    X(jsc_value_to_double)                                                      \
    X(jsc_value_to_json)                                                        \
    X(jsc_value_to_string_as_bytes)                                             \
    X(soup_message_headers_append)                                              \
    X(soup_message_headers_new)                                                 \
    X(webkit_application_info_new)                                              \
    X(webkit_application_info_set_name)                                         \
    X(webkit_application_info_set_version)                                      \
    X(webkit_application_info_unref)                                            \
    X(webkit_automation_session_set_application_info)                           \
    X(webkit_context_menu_get_items)                                            \
    X(webkit_context_menu_item_get_stock_action)                                \
    X(webkit_context_menu_item_get_type)                                        \
    X(webkit_context_menu_remove)                                               \
    X(webkit_javascript_result_get_js_value)                                    \
    X(webkit_navigation_action_get_request)                                     \
    X(webkit_navigation_policy_decision_get_navigation_action)                  \
    X(webkit_navigation_policy_decision_get_type)                               \
    X(webkit_policy_decision_ignore)                                            \
    X(webkit_security_manager_register_uri_scheme_as_cors_enabled)              \
    X(webkit_security_manager_register_uri_scheme_as_secure)                    \
    X(webkit_settings_new)                                                      \
    X(webkit_settings_set_enable_back_forward_navigation_gestures)              \
    X(webkit_settings_set_enable_developer_extras)                              \
    X(webkit_settings_set_enable_javascript)                                    \
    X(webkit_settings_set_enable_write_console_messages_to_stdout)              \
    X(webkit_settings_set_javascript_can_open_windows_automatically)            \
    X(webkit_uri_request_get_uri)                                               \
    X(webkit_uri_scheme_request_finish_with_response)                           \
    X(webkit_uri_scheme_request_get_path)                                       \
    X(webkit_uri_scheme_request_get_uri)                                        \
    X(webkit_uri_scheme_response_new)                                           \
    X(webkit_uri_scheme_response_set_content_type)                              \
    X(webkit_uri_scheme_response_set_http_headers)                              \
    X(webkit_uri_scheme_response_set_status)                                    \
    X(webkit_user_content_manager_add_script)                                   \
    X(webkit_user_content_manager_new)                                          \
    X(webkit_user_content_manager_register_script_message_handler)             \
    X(webkit_user_content_manager_remove_all_scripts)                           \
    X(webkit_user_script_new)                                                   \
    X(webkit_user_script_unref)                                                 \
    X(webkit_web_context_get_security_manager)                                  \
    X(webkit_web_context_new_with_website_data_manager)                         \
    X(webkit_web_context_register_uri_scheme)                                   \
    X(webkit_web_context_set_automation_allowed)                                \
    X(webkit_web_context_set_cache_model)                                       \
    X(webkit_web_view_evaluate_javascript)                                      \
    X(webkit_web_view_get_type)                                                 \
    X(webkit_web_view_get_uri)                                                  \
    X(webkit_web_view_get_user_content_manager)                                 \
    X(webkit_web_view_get_zoom_level)                                           \
    X(webkit_web_view_load_uri)                                                 \
    X(webkit_web_view_set_background_color)                                     \
    X(webkit_web_view_set_zoom_level)                                           \
    X(webkit_website_data_manager_new)

// One pointer per listed function. The table is copyable as a whole, so the loader fills a local
// table and assigns it to the shared one in a single step. A default-built table, which is what
// webkit() returns before any successful load, has every field set to nullptr.
struct WebKitFunctions {
// decltype(&::name) takes the field's type from the C declaration in webkit2/webkit2.h, so calls
// through the field are checked against WebKit's own signature with no cast written here. The
// leading :: makes the name mean the global function, never a member or a name in this namespace.
#define PASTORIUM_WEBKIT_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    // Expands to one field per list entry. For example, X(webkit_web_view_load_uri) becomes a
    // field webkit_web_view_load_uri whose type is that of &::webkit_web_view_load_uri, set to
    // nullptr.
    PASTORIUM_WEBKIT_FUNCTIONS(PASTORIUM_WEBKIT_FUNCTION_POINTER)
#undef PASTORIUM_WEBKIT_FUNCTION_POINTER
};

// The loaded functions; every one is set once load_webkit_library has succeeded.
const WebKitFunctions& webkit();

}  // namespace pastorium::platform::linux_shell
