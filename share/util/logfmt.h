#pragma once

// The application's text log ("fv_log.txt" in the support folder) and the two
// alert helpers of the portable code, which log the text they show.
//
// Every line is "<local time> [<pid>]: <message>\n", written with one write()
// under the log lock, so lines of different threads never interleave. The log
// lock is the innermost lock of the program: nothing else is taken under it.
// Text that comes from data is passed as an argument of "%s", never as the format.

// Writes one line while logging is enabled, opening the log first when needed.
void logfmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Sets the log path (a copy is kept) and the capture path beside it, and opens
// the log at once when none is open (an open log stays open under its old name).
void logfmt_setpath(const char *path);

// Switches writing of lines on or off.
void logfmt_enable(bool flag);

// Closes the log; the next logfmt while enabled, or logfmt_setpath, reopens it.
void logfmt_close();

// Remembers the log's current length as the start of the next capture copy.
// Does nothing while the log is closed.
void logfmt_mark();

// Copies what the log holds from the mark on into the capture file (the log
// name cut at the last "." of its file name, plus "Last.txt") and returns its
// path, or null when the log is not open or the copy cannot be created.
const char *logfmt_getfile();

// Formats at most 999 characters, logs them as one line and shows them in an
// alert through the shell; returns when the alert is dismissed. Main thread.
void logfmt_alert(const char *format, ...) __attribute__((format(printf, 1, 2)));

// As logfmt_alert, but asks Yes/No; 1 for Yes, 0 for No. Main thread.
int confirmDialog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// For tests only: closes the log, forgets its paths and mark, disables writing.
void logfmt_reset_for_tests();
