/*
 * Runs one blocking GET on a libcurl easy handle made for that call and destroyed with it. libcurl
 * hands the answer over in pieces to a write callback, which appends them to the result's body up
 * to the cap and then stops the transfer on purpose. Afterwards the curl code and the HTTP status
 * together decide between success and an error text. The global set-up must come before the first
 * request and the global clean-up after the last.
 */
#include "share/platform/httpget.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct Transfer {
    std::string *body;
    std::size_t maxBytes;
    bool truncated = false;
};

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const std::size_t bytes = size * count;
    // The body never grows past maxBytes, so this cannot wrap. With a cap of 65536 and 65000 bytes
    // held, room is 536: a piece of 1000 is cut, one of exactly 536 is taken whole.
    const std::size_t room = transfer->maxBytes - transfer->body->size();
    if (bytes > room) {
        transfer->body->append(data, room);
        transfer->truncated = true;
        return 0;  // ends the transfer: the rest is not wanted
    }
    transfer->body->append(data, bytes);
    return bytes;
}

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

}  // namespace

void httpget_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

void httpget_finish() { curl_global_cleanup(); }

HttpGetResult httpGet(const std::string &url, const HttpGetOptions &options) {
    HttpGetResult result;
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        result.error = "Cannot start libcurl";
        return result;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const char *line : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        curl_slist *grown = curl_slist_append(headers.get(), line);
        if (grown == nullptr) {
            result.error = "Out of memory";
            return result;
        }
        // The grown list begins with the old nodes, so ownership is let go first; reset alone
        // would free them.
        headers.release();
        headers.reset(grown);
    }
    Transfer transfer{&result.body, options.maxBytes};
    CURL *h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    result.truncated = transfer.truncated;
    // A callback that takes too few bytes gives CURLE_WRITE_ERROR; with `truncated` set that is
    // the cap at work, not a failure.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.truncated)) {
        result.error = curl_easy_strerror(code);
        return result;
    }
    // libcurl reports CURLE_OK for a 404 as well, so the status needs its own check.
    if (result.status < 200 || result.status > 299) {
        result.error = "HTTP status " + std::to_string(result.status);
        return result;
    }
    result.ok = true;
    return result;
}
