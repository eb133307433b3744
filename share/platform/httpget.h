// One HTTP(S) GET over libcurl, synchronous, for the update check.
//
// The whole request (name lookup, connection, transfer) is bounded by the
// time-out; no signals are used for it, so it is safe beside other threads.
// Certificates are checked, cached answers are refused, and redirects are
// followed to http and https addresses only. The body is kept up to a cap;
// a longer one is cut there and the transfer ends early.
#pragma once

#include <cstddef>
#include <string>

struct HttpGetOptions {
    long timeoutMs = 5000;
    std::size_t maxBytes = 64 * 1024;
};

struct HttpGetResult {
    bool ok = false;        // a 2xx answer arrived (perhaps cut at the cap)
    long status = 0;        // the HTTP status, 0 when none arrived
    std::string body;       // at most maxBytes bytes
    bool truncated = false; // the body was longer than the cap
    std::string error;      // why the request failed
};

// Makes libcurl ready for the process; once, in main, before any thread.
void httpget_init();
void httpget_finish();

HttpGetResult httpGet(const std::string &url, const HttpGetOptions &options = {});
