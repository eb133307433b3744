// Property store: named sets of properties kept as text files, one folder per
// category under one root folder.
//
// A set file holds two header lines ("Version\t1", "Date\t<ctime>") and then one
// "name\tvalue" line per value, properties in order of creation and the values
// of a property in index order. Every preset of the application is one set.
//
// Failures push an entry onto the error trace and return false or null; nothing
// here shows anything to the user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One value of a property: an integer or a string. A string never holds CR or
// LF (each is stored as a blank), so a value always fits on one line of its file.
struct PROPVAL {
    enum { TYPE_INT = 0, TYPE_STRING = 1 };
    int type = TYPE_STRING;
    int v = 0;           // the integer (type 0)
    std::string strval;  // the string (type 1)
};

// A named property with at least one value; index 0 is the first. Names are
// compared without regard to case and keep the spelling they were created with.
// Values are held by pointer so that a text handed out by PropGetStr stays where
// it is while other values are added or moved.
struct PROP {
    std::string propname;
    std::vector<std::unique_ptr<PROPVAL>> values;
};

// A set of properties. `setname` is empty (no value) for a set that has no name
// yet; `dirty` tells that the set differs from its file.
struct PROPSET {
    bool dirty = false;
    std::string category;
    std::optional<std::string> setname;
    std::vector<std::unique_ptr<PROP>> props;  // in order of creation
};

using PropSetPtr = std::unique_ptr<PROPSET>;

// Set names become file names: a name is refused when it is empty, ".", "..",
// begins with "." (hidden and temporary files) or holds "/", "\" or NUL.
bool PropNameIsValid(const char *setname);
bool PropNameIsValid(const std::string &setname);

// Sets the root folder (a copy is kept) and creates it with mode 0777 when it is
// missing. A null path changes nothing and succeeds.
bool PropInit(const char *rootPath);
// The root folder given to PropInit, or the empty text before it ran.
const std::string &PropRoot();
// Forgets the root folder (tests).
void PropReset();

// A new set of the category. With a null name the set is empty and unnamed and
// no file is read; otherwise the set file is read into it, and the set is
// marked dirty. A missing or unreadable file, or a refused name, gives null.
PropSetPtr PropRead(const char *category, const char *setname);
// As above; when the set could not be read although an entry of that name is
// there (unreadable, a folder, a FIFO), `problem` receives the file's path
// and the reason. It stays empty on success and when there is no such file.
// A stored entry that is not a regular file is refused without waiting on it.
// A damaged file (cut short, binary bytes, lines without a setting) gives the
// set of the values that could be read, with `problem` naming the file and
// the damage.
PropSetPtr PropRead(const char *category, const char *setname, std::string *problem);

// Writes a changed, named set to its file, replacing the old file atomically,
// and clears `dirty`. An unchanged set is not written and succeeds; a changed
// unnamed set fails.
bool PropSave(PROPSET *set);
// Renames the set in memory, marks it dirty and saves it. A file under the old
// name stays where it is.
bool PropSaveAs(PROPSET *set, const char *setname);
// Renames the set in memory only.
bool PropSetName(PROPSET *set, const char *setname);
// Frees the set; a null handle is allowed.
void PropFree(PropSetPtr &set);

// The name of the index-th set (from 0) of the category, or no name past the
// end. Sets are the regular files of the category folder whose names do not
// begin with ".", sorted by name without regard to case (ties by bytes). A
// missing category folder lists no sets and is no failure.
bool PropSetGet(const char *category, int index, std::optional<std::string> &setname);
int PropSetCount(const char *category);
// Deletes the set file.
bool PropSetDelete(const char *category, const char *setname);
// Path of a set file under the root (no check of the name).
std::string PropSetPath(const char *category, const char *setname);

// Number of values of the property; 0 when absent or when `set` is null.
int PropCount(const PROPSET *set, const char *name);
// Removes the property with all its values and marks the set dirty.
void PropDelete(PROPSET *set, const char *name);

// Replaces the value at `index`, or appends when there is none (an index past
// the end, or -1). A missing property is created. A null set does nothing and
// succeeds.
bool PropPutStr(PROPSET *set, const char *name, int index, const char *value);
bool PropPutInt(PROPSET *set, const char *name, int index, int value);
// Most-recently-used insertion: the value (matched without regard to case) goes
// to the front; the list keeps at most 10 values.
bool PropPutMRU(PROPSET *set, const char *name, const char *value);

// The string at `index`: null when that value is an integer, `dflt` when the
// property or index is absent. The text belongs to the set.
const char *PropGetStr(const PROPSET *set, const char *name, int index, const char *dflt);
// The integer at `index`, or the leading number of the string there.
int PropGetInt(const PROPSET *set, const char *name, int index, int dflt);

// Puts every value of `src` into `dst` at the same name and index. Names are
// looked up once each, so a set of many names copies in time that grows with
// their number.
void PropCopyAll(PROPSET *dst, const PROPSET *src);
// As above, adding to `*nameComparisons` the property names it compared
// (tests that bound the work).
void PropCopyAll(PROPSET *dst, const PROPSET *src, uint64_t *nameComparisons);

// The property of that name (without regard to case), or null.
const PROP *PropFind(const PROPSET *set, const char *name);

// Most values a most-recently-used list keeps.
constexpr int kPropMruMax = 10;
