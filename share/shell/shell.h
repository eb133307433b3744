#pragma once

// The shell services: the plain functions through which the portable code
// reaches settings, the results view, alerts, a few main-window values, the
// presets' property sets and version texts. They forward to the installed
// ShellHost; with none installed, results text is only logged, alerts go to
// standard error and questions are answered No.

#include "share/shell/shellhost.h"

#include <cstddef>
#include <ctime>

class FVPreset;

// Installs the host (null removes it). The shell does not own it.
void shell_set_host(ShellHost *host);
ShellHost *shell_host();

// Main thread: hands every queued results text to the host, in call order.
void shell_deliver_results();

// For tests: removes the host and forgets queued text, the pending line and
// the notes text.
void shell_reset_for_tests();

// ---- Settings (main thread) ------------------------------------------------

// The string value of `key` (at most size - 1 bytes, terminated); "" when absent.
void getGlobalPropStr(const char *key, char *buffer, int size);
// Stores the string; a null value removes the key.
void setGlobalPropStr(const char *key, const char *value);
// The integer value of `key`; 1 when absent.
int getGlobalPropInt(const char *key);
void setGlobalPropInt(const char *key, int value);
// For keys whose absence means off (or on): the value as a flag, else `defaultValue`.
bool getGlobalPropBool(const char *key, bool defaultValue);

// ---- Results text (any thread) ---------------------------------------------

// Appends text to the results view; a null text clears it. Each completed
// line is also logged. Bytes that are not valid UTF-8 are shown as Latin-1.
void writeLog(const char *text);
// Any thread: how many results texts wait for the host to take them, so a
// writer of much text can let the view catch up before writing more.
size_t shell_results_waiting();
// Formats at most 2999 characters and passes them to writeLog.
void writeLogFmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats at most 999 characters, passes them to writeLog, then "\n".
void display(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Alerts and questions (main thread) -------------------------------------

void ShowAlert(const char *message);
// 1 for Yes, 0 for No.
int ShowConfirmDialog(const char *message);
// The same question for a step that destroys something the user saved: "No"
// is the default answer. 1 for Yes.
int ShowConfirmReplaceDialog(const char *message);
// Asks for a preset name: 1 with the name on OK, white space around it
// removed; 0 and "" on Cancel or when nothing else was typed.
int getPresetName(char *buffer, int size);
// Run the metadata-template editors; the arguments are not used.
void showPresetPhotographerDialog(FVPreset *preset, int flag1, int flag2);
void showPresetContentDialog(FVPreset *preset, int flag1, int flag2);
void showPresetRightsDialog(FVPreset *preset, int flag1, int flag2);

// ---- Main window -------------------------------------------------------------

// Main thread: the status line, blue when ok is true, red otherwise.
void setStatusMain(const char *text, bool ok);

// Main thread, when an ingestion begins and when it has ended: while it runs,
// "notes" answers with the notes as they stood when it began; outside an
// ingestion, with the main window's notes field as it stands.
void shell_set_ingestion_notes(const char *notes);
void shell_end_ingestion_notes();

// Holds an ingestion's notes from its beginning to the end of the scope.
class IngestionNotesScope {
public:
    explicit IngestionNotesScope(const char *notes) { shell_set_ingestion_notes(notes); }
    ~IngestionNotesScope() { shell_end_ingestion_notes(); }
    IngestionNotesScope(const IngestionNotesScope &) = delete;
    IngestionNotesScope &operator=(const IngestionNotesScope &) = delete;
};

// Any thread. "notes": the notes (above); off the main thread outside an
// ingestion, those of the last ingestion begun. "prefix": the Master's
// "FilenamePrefix" (default "IMG"). Copies at most size - 1 bytes and returns
// buffer; any other key returns null and leaves the buffer untouched.
char *getDataForKey(const char *key, char *buffer, int size);

// Any thread: when the Master's "AutoEject" is on, asks the host to eject the
// current card on the main thread.
void ejectCard();

// Any thread: true when ejectCard will ask for an eject ("AutoEject" on).
bool ejectCardWanted();

// Any thread: 0; ingestions are stopped through the cancel flags of Control.
int cancelled();

// ---- Values for the macro engine and the sidecar writer (any thread) ---------

// Seconds east of UTC of the system time zone now (daylight saving included).
long utcOffset();
const char *getPrefKeyVocabulary();
const char *getPrefKeyNameFormat();
const char *getDefaultNameFormat();
PROPSET *getPropSet();
// Fills the Photographer, Content and Rights sets in that order; 0 as soon as
// one is missing (those before it are already filled), else 1.
int getMetadataPropsets(PROPSET **photographer, PROPSET **content, PROPSET **rights);

// ---- Version texts (main thread) ---------------------------------------------

// The application's version ("0.1.0").
const char *getFVVersion();
// "Linux <major>.<minor>.<patch> (<processor family>)" in a shared buffer.
const char *getOSVersion();
