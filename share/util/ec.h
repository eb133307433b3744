#pragma once

// The error trace: a process-wide stack of failed system calls, printed once
// at normal exit (newest first) to standard error and to the log file.
//
// A function that finds a call failed pushes one entry naming itself, frees
// what it holds and returns its failure value; its caller does the same, so
// the printed trace reads as a chain from the outermost caller down to the
// call that failed. Nothing reads or clears the trace while the program runs.

#include <cstddef>

// Pushes one entry. `expression` is the failing call or test as written in
// the source (null counts as ""), `errnum` the errno of the moment, `errkind`
// 0 (errno numbering). The first push registers the exit printer.
void ec_push(const char *function, const char *file, int line, const char *expression, int errnum, int errkind);

// Prints the whole trace (it stays as it is).
void ec_print();

// The symbol of the first row of the macro-string table with this category
// and code ("?" when none); its description through `description` when given.
const char *get_macrostr(const char *category, long code, const char **description);

// One entry's message: `text` alone when errnum is 0, otherwise the text and
// an indented line with the errno symbol, number and system message. At most
// size bytes with the terminator; returns buffer.
char *syserrmsgtype(char *buffer, size_t size, const char *text, int errnum, int errkind);

// For tests only: forgets every entry (the exit printer stays registered).
void ec_reset_for_tests();

// The last path component of a source file name, usable in constant expressions.
constexpr const char *ec_file_name(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            name = p + 1;
        }
    }
    return name;
}

// Pushes an entry for the failed expression `expr` (written, not evaluated)
// with the caller's function, file, line and current errno.
#define EC_PUSH(expr) ec_push(__func__, ec_file_name(__FILE__), __LINE__, #expr, errno, 0)
