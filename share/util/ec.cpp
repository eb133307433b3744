/*
 * Collects a trace of failures and prints it to standard error and the log when the process exits.
 * `ec_push` formats each failure into an entry at the head of a linked list, so the list runs from
 * the newest entry to the oldest, and the first push registers the exit handler. `ec_print` walks
 * the list and leaves it in place, so a second call prints the same entries again. The list, the
 * spare storage and the registration flag are shared by all threads and guarded by `traceLock`.
 */
#include "share/util/ec.h"

#include "share/util/logfmt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct TraceEntry {
    TraceEntry *next;
    int errnum;
    int errkind;
    char *text;
};

struct MacroString {
    const char *category;
    long code;
    const char *symbol;
    const char *description;
};

// The # operator takes the name before it is expanded, so ENOENT gives both its number 2 and the
// text "ENOENT".
#define ERRNO_ROW(sym) {"errno", sym, #sym, ""}
const MacroString macrostr_db[] = {
    ERRNO_ROW(EPERM), ERRNO_ROW(ENOENT), ERRNO_ROW(ESRCH), ERRNO_ROW(EINTR), ERRNO_ROW(EIO),
    ERRNO_ROW(ENXIO), ERRNO_ROW(E2BIG), ERRNO_ROW(ENOEXEC), ERRNO_ROW(EBADF), ERRNO_ROW(ECHILD),
    ERRNO_ROW(EAGAIN), ERRNO_ROW(ENOMEM), ERRNO_ROW(EACCES), ERRNO_ROW(EFAULT), ERRNO_ROW(EBUSY),
    ERRNO_ROW(EEXIST), ERRNO_ROW(EXDEV), ERRNO_ROW(ENODEV), ERRNO_ROW(ENOTDIR), ERRNO_ROW(EISDIR),
    ERRNO_ROW(EINVAL), ERRNO_ROW(ENFILE), ERRNO_ROW(EMFILE), ERRNO_ROW(ENOTTY), ERRNO_ROW(EFBIG),
    ERRNO_ROW(ENOSPC), ERRNO_ROW(ESPIPE), ERRNO_ROW(EROFS), ERRNO_ROW(EMLINK), ERRNO_ROW(EPIPE),
    ERRNO_ROW(EDOM), ERRNO_ROW(ERANGE), ERRNO_ROW(EDEADLK), ERRNO_ROW(ENAMETOOLONG), ERRNO_ROW(ENOLCK),
    ERRNO_ROW(ENOSYS), ERRNO_ROW(ENOTEMPTY), ERRNO_ROW(ENOTBLK), ERRNO_ROW(ETXTBSY), ERRNO_ROW(ENOTSOCK),
    ERRNO_ROW(EDESTADDRREQ), ERRNO_ROW(EMSGSIZE), ERRNO_ROW(EPROTOTYPE), ERRNO_ROW(ENOPROTOOPT),
    ERRNO_ROW(EPROTONOSUPPORT), ERRNO_ROW(ESOCKTNOSUPPORT), ERRNO_ROW(EOPNOTSUPP), ERRNO_ROW(EPFNOSUPPORT),
    ERRNO_ROW(EAFNOSUPPORT), ERRNO_ROW(EADDRINUSE), ERRNO_ROW(EADDRNOTAVAIL), ERRNO_ROW(ENETDOWN),
    ERRNO_ROW(ENETUNREACH), ERRNO_ROW(ENETRESET), ERRNO_ROW(ECONNABORTED), ERRNO_ROW(ECONNRESET),
    ERRNO_ROW(ENOBUFS), ERRNO_ROW(EISCONN), ERRNO_ROW(ENOTCONN), ERRNO_ROW(ESHUTDOWN),
    ERRNO_ROW(ETOOMANYREFS), ERRNO_ROW(ETIMEDOUT), ERRNO_ROW(ECONNREFUSED), ERRNO_ROW(ELOOP),
    ERRNO_ROW(EWOULDBLOCK), ERRNO_ROW(EALREADY), ERRNO_ROW(EINPROGRESS), ERRNO_ROW(EHOSTDOWN),
    ERRNO_ROW(EHOSTUNREACH), ERRNO_ROW(ESTALE), ERRNO_ROW(EUSERS),
    {nullptr, 0, nullptr, nullptr},
};
#undef ERRNO_ROW

// Trace state. Plain data with a constant-initialised mutex, so it is still
// usable from the exit handler after other statics have been destroyed.
std::mutex traceLock;
TraceEntry *ec_head = nullptr;
// Fallback for when calloc fails. It can be in the list once; a non-null `text` marks it as taken.
TraceEntry spareEntry = {nullptr, 0, 0, nullptr};
// Fallback for when malloc fails; a first byte other than '\0' marks it as taken.
char spareText[100];
bool exitPrinterRegistered = false;

void ec_atexit_fcn() { ec_print(); }

// Adds one entry; the caller holds traceLock.
void pushLocked(const char *function, const char *file, int line, const char *expression, int errnum, int errkind)
{
    if (function == nullptr) {
        function = "";
    }
    if (file == nullptr) {
        file = "";
    }
    if (expression == nullptr) {
        expression = "";
    }
    // The format adds five characters of its own and the terminator, which leaves 6 of the 12
    // extra bytes for the digits of the line number. "f", "a.c", 7 and "x" need 12 bytes for "f
    // [a.c:7] x" and get 17.
    const size_t size = std::strlen(function) + std::strlen(file) + std::strlen(expression) + 12;
    char *text = static_cast<char *>(std::malloc(size));
    size_t textSize = size;
    if (text == nullptr) {
        if (spareText[0] == '\0') {
            text = spareText;
            textSize = sizeof spareText;
        }
    }
    if (text != nullptr) {
        std::snprintf(text, textSize, "%s [%s:%d] %s", function, file, line, expression);
        if (text == spareText && spareText[0] == '\0') {
            spareText[0] = '?';  // keep the spare marked as taken
        }
    }
    // With neither heap nor spare text left, the entry points at a literal, which must not be
    // freed; `ec_reset_for_tests` recognises it by its content.
    const char *entryText = text != nullptr ? text : "?";

    auto *entry = static_cast<TraceEntry *>(std::calloc(1, sizeof(TraceEntry)));
    if (entry == nullptr) {
        if (spareEntry.text != nullptr) {
            if (text != nullptr && text != spareText) {
                std::free(text);
            }
            return;  // dropped; the spare line already says the trace is incomplete
        }
        entry = &spareEntry;
    }
    entry->errnum = errnum;
    entry->errkind = errkind;
    entry->text = const_cast<char *>(entryText);
    entry->next = ec_head;
    ec_head = entry;
}

}  // namespace

// The flag is set under the lock, so just one thread registers the exit handler, but atexit and
// `ec_print` are called after the lock is released: `ec_print` takes the same non-recursive mutex
// and would deadlock. If registration fails, the trace is printed at once, since no exit handler
// will do it.
void ec_push(const char *function, const char *file, int line, const char *expression, int errnum, int errkind)
{
    bool registerNow = false;
    {
        std::lock_guard<std::mutex> guard(traceLock);
        pushLocked(function, file, line, expression, errnum, errkind);
        if (!exitPrinterRegistered) {
            exitPrinterRegistered = true;
            registerNow = true;
        }
    }
    if (registerNow && std::atexit(ec_atexit_fcn) != 0) {
        const int failure = errno;
        {
            std::lock_guard<std::mutex> guard(traceLock);
            pushLocked(function, file, line, "atexit failed", failure, 0);
        }
        ec_print();
    }
}

// The first matching row wins, so where two names share a number the earlier one is reported: on
// Linux, EWOULDBLOCK comes back as "EAGAIN". A known code gives an empty description, an unknown
// code or category gives "?" for both.
const char *get_macrostr(const char *category, long code, const char **description)
{
    if (category != nullptr) {
        for (const MacroString *row = macrostr_db; row->category != nullptr; ++row) {
            if (std::strcmp(row->category, category) == 0 && row->code == code) {
                if (description != nullptr) {
                    *description = row->description;
                }
                return row->symbol;
            }
        }
    }
    if (description != nullptr) {
        *description = "?";
    }
    return "?";
}

// Writes `text` alone when `errnum` is 0, otherwise adds a second line: for 2 with `errkind` 0 it
// holds ENOENT, the number and the system's message. Output that does not fit in `size` is cut and
// still terminated.
char *syserrmsgtype(char *buffer, size_t size, const char *text, int errnum, int errkind)
{
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    if (text == nullptr) {
        text = "";
    }
    if (errnum == 0) {
        std::snprintf(buffer, size, "%s", text);
        return buffer;
    }
    const char *symbol = errkind == 0 ? get_macrostr("errno", errnum, nullptr) : "?";
    char systemText[128];
    // This form of strerror_r returns the message and may leave `systemText` unused, so only the
    // returned pointer is read.
    const char *message = strerror_r(errnum, systemText, sizeof systemText);
    if (message == nullptr || message[0] == '\0') {
        message = "no message string";
    }
    std::snprintf(buffer, size, "%s\n\t\t*** %s (%d: \"%s\") ***", text, symbol, errnum, message);
    return buffer;
}

// Level 0 is the newest entry. `logfmt` runs while `traceLock` is held, so nothing it calls may
// push to or print the trace.
void ec_print()
{
    std::lock_guard<std::mutex> guard(traceLock);
    int level = 0;
    for (const TraceEntry *entry = ec_head; entry != nullptr; entry = entry->next, ++level) {
        if (entry == &spareEntry) {
            std::fputs("\t*** Trace may be incomplete ***\n", stderr);
        }
        char message[200];
        // Only the oldest entry, the last in the list, shows its error number; the others pass 0
        // and print just their text.
        syserrmsgtype(message, sizeof message, entry->text, entry->next == nullptr ? entry->errnum : 0, entry->errkind);
        // Room for a full message: 199 characters plus "ERROR:", the tab, ": " and the terminator
        // make 209, leaving 16 for the level.
        char line[225];
        std::snprintf(line, sizeof line, "%s\t%d: %s", level == 0 ? "ERROR:" : "", level, message);
        std::fprintf(stderr, "%s\n", line);
        logfmt("%s", line);
    }
    std::fflush(stderr);
}

// Leaves `exitPrinterRegistered` set, because the handler stays registered with atexit and a later
// push must not add it again.
void ec_reset_for_tests()
{
    std::lock_guard<std::mutex> guard(traceLock);
    TraceEntry *entry = ec_head;
    while (entry != nullptr) {
        TraceEntry *next = entry->next;
        // A formatted text contains at least " [", so comparing with "?" singles out the literal
        // and never skips a heap block.
        if (entry->text != spareText && entry->text != nullptr && std::strcmp(entry->text, "?") != 0) {
            std::free(entry->text);
        }
        if (entry != &spareEntry) {
            std::free(entry);
        }
        entry = next;
    }
    ec_head = nullptr;
    spareEntry = {nullptr, 0, 0, nullptr};
    spareText[0] = '\0';
}
