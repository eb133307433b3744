// Dialog bridges, main-window values, preset sets and version texts.

#include "share/shell/shell.h"
#include "share/shell/shell_state.h"

#include "share/util/proper.h"
#include "share/util/strutil.h"
#include "share/util/version.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>


namespace {

// Guards the two variables below. It is held just long enough to read or change them, not while
// the host is being called.
std::mutex notesLock;
std::string ingestionNotes;   // as they stood when the last ingestion began
bool ingestionRunning = false;

// The Master's file-name prefix, "IMG" when it has none.
std::string masterFilenamePrefix()
{
    const char *prefix = PropGetStr(getPropSet(), "FilenamePrefix", 0, "IMG");
    return prefix != nullptr ? prefix : "";
}

bool masterAutoEject()
{
    // A set without the key reads as 0, so ejecting is off unless it was turned on.
    return PropGetInt(getPropSet(), "AutoEject", 0, 0) != 0;
}

}  // namespace

void shell_reset_values_for_tests()
{
    std::lock_guard<std::mutex> guard(notesLock);
    ingestionNotes.clear();
    ingestionRunning = false;
}

void shell_reset_for_tests()
{
    shell_set_host(nullptr);
    shell_reset_results_for_tests();
    shell_reset_values_for_tests();
}

void ShowAlert(const char *message)
{
    // A null message becomes an empty text, and other bytes pass through utf8OrLatin1 before they
    // reach the host or standard error.
    const std::string text = message != nullptr ? utf8OrLatin1(message, std::strlen(message)) : std::string();
    if (ShellHost *host = shell_host()) {
        host->showAlert(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

int ShowConfirmDialog(const char *message)
{
    const std::string text = message != nullptr ? utf8OrLatin1(message, std::strlen(message)) : std::string();
    ShellHost *host = shell_host();
    // Without a host the && stops before the question is put, and the answer is 0, the same as No.
    return host != nullptr && host->showConfirm(text) ? 1 : 0;
}

int ShowConfirmReplaceDialog(const char *message)
{
    const std::string text = message != nullptr ? utf8OrLatin1(message, std::strlen(message)) : std::string();
    ShellHost *host = shell_host();
    return host != nullptr && host->showConfirmDefaultNo(text) ? 1 : 0;
}

int getPresetName(char *buffer, int size)
{
    std::string name;
    ShellHost *host = shell_host();
    bool ok = host != nullptr && host->askPresetName(name);
    // " Tokyo " is "Tokyo" to the user: blanks around a typed name would
    // make a look-alike second set that never meets the Replace question.
    static constexpr char kWhiteSpace[] = " \t\n\v\f\r";
    // For " Tokyo " first is 1 and the last character kept is at 5, so the length is 5 + 1 - 1 =
    // 5. A name of blanks alone gives npos, which must not reach substr as a start because that
    // would throw.
    const size_t first = name.find_first_not_of(kWhiteSpace);
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(kWhiteSpace) + 1 - first);
    ok = ok && !name.empty();
    if (buffer != nullptr && size > 0) {
        // The buffer is written on Cancel too, so the caller doesn't find an earlier name left in
        // it.
        strcpymaxUtf8(buffer, ok ? name.c_str() : "", static_cast<size_t>(size));
    }
    return ok ? 1 : 0;
}

static void showMetadataEditor(MetadataKind kind)
{
    if (ShellHost *host = shell_host()) {
        host->showMetadataEditor(kind);
    }
}

void showPresetPhotographerDialog(FVPreset *, int, int) { showMetadataEditor(MetadataKind::Photographer); }
void showPresetContentDialog(FVPreset *, int, int) { showMetadataEditor(MetadataKind::Content); }
void showPresetRightsDialog(FVPreset *, int, int) { showMetadataEditor(MetadataKind::Rights); }

void setStatusMain(const char *text, bool ok)
{
    if (ShellHost *host = shell_host()) {
        host->setStatusMain(text != nullptr ? utf8OrLatin1(text, std::strlen(text)) : std::string(), ok);
    }
}

void shell_set_ingestion_notes(const char *notes)
{
    std::lock_guard<std::mutex> guard(notesLock);
    // The text is copied, so the caller's buffer may change or go away while the ingestion runs.
    ingestionNotes = notes != nullptr ? notes : "";
    ingestionRunning = true;
}

void shell_end_ingestion_notes()
{
    std::lock_guard<std::mutex> guard(notesLock);
    // Only the flag falls. The text stays until the next ingestion begins, because currentNotes
    // may still need it for a late worker.
    ingestionRunning = false;
}

namespace {

// A worker left behind by a stopped ingestion may still ask after the run has
// ended: it gets the notes of its own run, never the window's field.
std::string currentNotes()
{
    {
        // This inner scope releases the lock before windowNotes is called. Host code that came
        // back to a function taking notesLock on the same thread would otherwise lock a
        // non-recursive mutex twice.
        std::lock_guard<std::mutex> guard(notesLock);
        if (ingestionRunning) {
            return ingestionNotes;
        }
    }
    std::string fieldText;
    ShellHost *host = shell_host();
    // The host returns false where the calling thread cannot read the field, which sends a worker
    // on to the stored notes below.
    if (host != nullptr && host->windowNotes(fieldText)) {
        return fieldText;
    }
    // The lock is taken afresh, so if another ingestion began in the meantime, its notes are the
    // ones returned.
    std::lock_guard<std::mutex> guard(notesLock);
    return ingestionNotes;
}

}  // namespace

char *getDataForKey(const char *key, char *buffer, int size)
{
    // All refusals, including the unknown key further down, come before the copy, so a null return
    // means the buffer was not written.
    if (key == nullptr || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    std::string value;
    if (std::strcmp(key, "notes") == 0) {
        value = currentNotes();
    } else if (std::strcmp(key, "prefix") == 0) {
        value = masterFilenamePrefix();
    } else {
        return nullptr;
    }
    strcpymaxUtf8(buffer, value.c_str(), static_cast<size_t>(size));
    return buffer;
}

bool ejectCardWanted()
{
    // The same two conditions as in ejectCard, evaluated at the time of the call; a change of host
    // or setting in between can make the two differ.
    return shell_host() != nullptr && masterAutoEject();
}

void ejectCard()
{
    ShellHost *host = shell_host();
    if (host != nullptr && masterAutoEject()) {
        host->requestEject();
    }
}

int cancelled() { return 0; }

long utcOffset()
{
    const time_t now = std::time(nullptr);
    struct tm local {};
    // If the local time can't be worked out, the offset is given as 0, the same as UTC. Otherwise
    // one hour east gives 3600 and five hours west gives -18000.
    if (localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    return local.tm_gmtoff;
}

const char *getPrefKeyVocabulary() { return "Vocabulary"; }
const char *getPrefKeyNameFormat() { return "NameFormat"; }
const char *getDefaultNameFormat() { return "{@prefix,1,-1,_}{@datetimeany,1,8}_{@filename,-4}"; }

PROPSET *getPropSet()
{
    ShellHost *host = shell_host();
    return host != nullptr ? host->masterPropSet() : nullptr;
}

int getMetadataPropsets(PROPSET **photographer, PROPSET **content, PROPSET **rights)
{
    ShellHost *host = shell_host();
    if (host == nullptr) {
        return 0;
    }
    // The two arrays are matched by index, so their order must stay the same; swapping entries in
    // one alone would hand the caller the wrong set.
    PROPSET **out[3] = {photographer, content, rights};
    const MetadataKind kinds[3] = {MetadataKind::Photographer, MetadataKind::Content, MetadataKind::Rights};
    for (int i = 0; i < 3; ++i) {
        PROPSET *set = host->metadataPropSet(kinds[i]);
        if (set == nullptr) {
            return 0;
        }
        // A null argument means the caller doesn't want that set, yet the set must still exist for
        // the result to be 1.
        if (out[i] != nullptr) {
            *out[i] = set;
        }
    }
    return 1;
}

const char *getFVVersion() { return fv_version(); }

const char *getOSVersion()
{
    // The text outlives the call because the buffer is static, but each call writes it again, so
    // calls must not overlap between threads.
    static char buffer[50];
    struct utsname names {};
    if (uname(&names) != 0) {
        std::snprintf(buffer, sizeof buffer, "Linux 0.0.0 (?)");
        return buffer;
    }
    int major = 0;
    int minor = 0;
    int patch = 0;
    // Reading stops at the first part that doesn't fit, and the zeros set above remain:
    // "6.8.0-45-generic" gives 6, 8 and 0, while "6.8" leaves patch at 0.
    std::sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
    const char *family = "?";
    // The second test takes in names such as "i386" and "i686". A machine that fits neither
    // branch, for example "aarch64", keeps "?".
    if (std::strcmp(names.machine, "x86_64") == 0 || (names.machine[0] == 'i' && std::strstr(names.machine, "86"))) {
        family = "Intel";
    } else if (std::strncmp(names.machine, "ppc", 3) == 0) {
        family = "PowerPC";
    }
    std::snprintf(buffer, sizeof buffer, "Linux %d.%d.%d (%s)", major, minor, patch, family);
    return buffer;
}
