/*
 * Fetches an update over HTTPS with a libcurl opened at run time, into either a string or an open
 * file descriptor. libcurl() opens and starts the library once. require_https parses an address
 * and rejects any scheme but https. get repeats that check, configures one easy handle and streams
 * the body into a Sink, which enforces the byte limit. https_get_text and https_download differ
 * only in the Sink they pass.
 */
#include "desktop/https_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "common/atomic_file.h"
#include "common/product.h"
#include "common/shared_library.h"

namespace pastorium::desktop {
namespace {

const std::string kUserAgent = std::string(product::kName) + "-updater";

// libcurl is not linked: it brings some twenty libraries, which every start, a later one
// that only hands its arguments over included, would wait for the loader to bind.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// Every libcurl function this file calls, typed from libcurl's own declaration.
#define PASTORIUM_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup)            \
    X(curl_easy_getinfo)            \
    X(curl_easy_init)               \
    X(curl_easy_perform)            \
    X(curl_easy_setopt)             \
    X(curl_easy_strerror)           \
    X(curl_free)                    \
    X(curl_global_init)             \
    X(curl_url)                     \
    X(curl_url_cleanup)             \
    X(curl_url_get)                 \
    X(curl_url_set)                 \
    X(curl_url_strerror)

struct CurlFunctions {
// Each pointer has the exact type of the libcurl function it names, so calls through it are
// checked like direct calls.
#define PASTORIUM_CURL_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    PASTORIUM_CURL_FUNCTIONS(PASTORIUM_CURL_FUNCTION_POINTER)
#undef PASTORIUM_CURL_FUNCTION_POINTER
};

Result<CurlFunctions> load_curl() {
    ASSIGN_OR_RETURN(library, open_shared_library(kCurlLibrary, "libcurl", SymbolScope::local));
    CurlFunctions functions;
// A function missing from the library fails the whole load.
#define PASTORIUM_TAKE_CURL_FUNCTION(name) RETURN_IF_ERROR(take_function(*library, #name, functions.name));
    PASTORIUM_CURL_FUNCTIONS(PASTORIUM_TAKE_CURL_FUNCTION)
#undef PASTORIUM_TAKE_CURL_FUNCTION
    if (CURLcode started = functions.curl_global_init(CURL_GLOBAL_DEFAULT); started != CURLE_OK)
        return make_error(std::string("cannot start libcurl: ") + functions.curl_easy_strerror(started));
    return functions;
}

// Loaded and started by the first request, from whichever thread; a failure stays for the run.
const Result<CurlFunctions>& libcurl() {
    // A function-local static is initialised exactly once; threads that call at the same time wait
    // for that first initialisation.
    static const Result<CurlFunctions> loaded = load_curl();
    return loaded;
}

// When text is set, the body goes to that string; otherwise it is written to fd. received counts
// the bytes taken so far against limit.
struct Sink {
    std::size_t limit = 0;
    std::size_t received = 0;
    bool too_large = false;
    std::string* text = nullptr;
    int fd = -1;
    int write_error = 0;
};

std::size_t on_body(char* data, std::size_t, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    // Written as limit minus received, which cannot underflow because received never exceeds
    // limit. With limit 10 and 8 bytes received, a 3-byte piece is refused.
    if (count > sink->limit - sink->received) {
        sink->too_large = true;
        // Handing back fewer bytes than given makes libcurl abort the transfer with a write error.
        return 0;
    }
    sink->received += count;
    if (sink->text) {
        sink->text->append(data, count);
        return count;
    }
    if (int error = write_all(sink->fd, std::span(reinterpret_cast<const std::uint8_t*>(data), count))) {
        sink->write_error = error;
        return 0;
    }
    return count;
}

Result<void> get(const std::string& address, const HttpsSettings& settings, Sink& sink) {
    if (auto https = require_https(address); !https) return https;
    // require_https fails whenever the load failed, so this dereference is reached only with a
    // loaded library.
    const CurlFunctions& curl = *libcurl();  // loaded, or require_https failed
    std::unique_ptr<CURL, decltype(curl.curl_easy_cleanup)> easy(curl.curl_easy_init(), curl.curl_easy_cleanup);
    if (!easy) return make_error("the HTTPS client could not start");
    char message[CURL_ERROR_SIZE] = {0};
    CURL* handle = easy.get();
    curl.curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    // Only https is allowed, for the first request and for every redirect, so a redirect cannot
    // move to plain HTTP.
    curl.curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl.curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl.curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl.curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.ca_file) curl.curl_easy_setopt(handle, CURLOPT_CAINFO, settings.ca_file->c_str());
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // needs.
    curl.curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
    curl.curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(settings.total_timeout.count()));
    // Together with LOW_SPEED_TIME, aborts a transfer that stays below 1 byte per second for
    // stall_timeout's count of seconds.
    curl.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
    curl.curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent.c_str());
    // libcurl fills this buffer on failure, and its text is preferred over the generic
    // curl_easy_strerror text.
    curl.curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, message);
    curl.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl.curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    CURLcode done = curl.curl_easy_perform(handle);
    // Checked before the libcurl result, because the sink's own abort also makes perform fail with
    // a write error, and the sink's reason is the more precise one.
    if (sink.too_large) return make_error("the update server sent more than " + std::to_string(sink.limit) + " bytes");
    if (sink.write_error)
        return make_error("cannot write the download: " +
                          std::error_code(sink.write_error, std::generic_category()).message());
    if (done != CURLE_OK) {
        std::string reason = message[0] ? message : curl.curl_easy_strerror(done);
        if (done == CURLE_OPERATION_TIMEDOUT) return make_error("the update server did not answer in time: " + reason);
        return make_error("could not fetch " + address + ": " + reason);
    }
    long status = 0;
    curl.curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Redirects have already been followed, so this is the final response's status; a 404 fails
    // here even though the transfer itself succeeded.
    if (status < 200 || status >= 300)
        return make_error("the update server answered HTTP " + std::to_string(status) + " for " + address);
    return success();
}

}  // namespace

Result<void> require_https(const std::string& address) {
    const auto& loaded = libcurl();
    if (!loaded) return make_error(loaded.error());
    const CurlFunctions& curl = *loaded;
    std::unique_ptr<CURLU, decltype(curl.curl_url_cleanup)> url(curl.curl_url(), curl.curl_url_cleanup);
    if (!url) return make_error("the address parser could not start");
    if (CURLUcode parsed = curl.curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0); parsed != CURLUE_OK)
        return make_error(std::string(curl.curl_url_strerror(parsed)) + ": " + address);
    char* scheme = nullptr;
    // The scheme string is allocated by libcurl and handed back with curl_free once it has been
    // copied.
    if (curl.curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return make_error("no scheme: " + address);
    std::string found = scheme;
    curl.curl_free(scheme);
    if (found != "https") return make_error("the update address must use HTTPS: " + address);
    return success();
}

Result<std::string> https_get_text(const std::string& address, const HttpsSettings& settings, std::size_t limit) {
    std::string text;
    Sink sink;
    sink.limit = limit;
    sink.text = &text;
    if (auto fetched = get(address, settings, sink); !fetched) return std::move(fetched).take_error();
    return text;
}

Result<void> https_download(const std::string& address, const HttpsSettings& settings, int fd, std::size_t limit) {
    Sink sink;
    sink.limit = limit;
    sink.fd = fd;
    return get(address, settings, sink);
}

}  // namespace pastorium::desktop
