/*
 * Keeps property sets in memory as lists of names with typed values and moves them to and from
 * tab-separated text files under a root folder. Reading checks the name, loads the whole file and
 * parses it into a fresh set; saving formats the set and swaps the new file in for the old one.
 * Edits of values raise the dirty flag, which decides whether a save writes at all. The root is a
 * global that PropInit must set before paths are built from it. Where no system call has failed,
 * errno is set by hand before the trace entry is pushed.
 */
#include "share/util/proper.h"

#include "share/util/ec.h"
#include "share/util/fdwrite.h"
#include "share/util/logfmt.h"
#include "share/util/propname_index.h"
#include "share/util/readfile.h"
#include "share/util/setfile_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_root;

constexpr int kSetFileVersion = 1;

// Records a failed call on the error trace with the errno of the moment.
#define PROP_TRACE(expr) ec_push(__func__, ec_file_name(__FILE__), __LINE__, (expr), errno, 0)

bool sameName(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// Linear search; the first match wins. The pointer stays good while properties are added, since
// each PROP is allocated on its own, and ends with the property's removal. A null set or name
// counts as not found, so the getters pass theirs on unchecked.
PROP *findProp(const PROPSET *set, const char *name) {
    if (set == nullptr || name == nullptr) return nullptr;
    for (const auto &prop : set->props) {
        if (sameName(prop->propname, name)) return prop.get();
    }
    return nullptr;
}

// A string value never holds a line end: the file keeps one value per line.
std::string oneLine(const char *text) {
    std::string value = text != nullptr ? text : "";
    std::replace(value.begin(), value.end(), '\r', ' ');
    std::replace(value.begin(), value.end(), '\n', ' ');
    return value;
}

std::unique_ptr<PROPVAL> stringValue(std::string text) {
    auto value = std::make_unique<PROPVAL>();
    value->type = PROPVAL::TYPE_STRING;
    value->strval = std::move(text);
    return value;
}

std::unique_ptr<PROPVAL> intValue(int number) {
    auto value = std::make_unique<PROPVAL>();
    value->type = PROPVAL::TYPE_INT;
    value->v = number;
    return value;
}

// Replaces the value at `index` or appends it; creates the property if needed.
bool putValue(PROPSET *set, const char *name, int index, std::unique_ptr<PROPVAL> value) {
    if (name == nullptr) {
        errno = EINVAL;
        PROP_TRACE("name");
        return false;
    }
    PROP *prop = findProp(set, name);
    if (prop == nullptr) {
        // The first value lands at index 0 whatever index was asked for: index 5 on a missing
        // property makes one value.
        auto created = std::make_unique<PROP>();
        created->propname = name;
        created->values.push_back(std::move(value));
        set->props.push_back(std::move(created));
    } else if (index >= 0 && static_cast<size_t>(index) < prop->values.size()) {
        // This frees the old value, and with it a text PropGetStr returned for this index.
        prop->values[static_cast<size_t>(index)] = std::move(value);
    } else {
        prop->values.push_back(std::move(value));
    }
    set->dirty = true;
    return true;
}

// atoi's reading of a number, without its undefined overflow.
int leadingNumber(const char *text) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long number = 0;
    while (*p >= '0' && *p <= '9') {
        number = number * 10 + (*p++ - '0');
        // Stopping just past 2147483648, the size of INT_MIN, keeps number far from overflow:
        // "99999999999" stops at 9999999999 and is clamped to 2147483647.
        if (number > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) number = -number;
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

std::string categoryFolder(const char *category) { return g_root + "/" + category; }

bool makeFolder(const std::string &path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    PROP_TRACE("mkdir(path, 0777)");
    return false;
}

// Reads a whole set file; lines of any length come back intact. On failure
// `problem` says why, or stays empty when there is no such file.
bool readWholeFile(const std::string &path, std::string &contents, std::string &problem) {
    if (readRegularFile(path, contents, problem) == ReadFileResult::Read) return true;
    PROP_TRACE("readRegularFile(path, contents, problem)");
    return false;
}

std::string formatSetFile(const PROPSET *set) {
    const time_t now = time(nullptr);
    char when[64] = "";
    // ctime_r ends its text with a newline, so the Date line adds none and the fallback is a bare
    // newline.
    if (ctime_r(&now, when) == nullptr) snprintf(when, sizeof when, "\n");
    std::string text = "Version\t" + std::to_string(kSetFileVersion) + "\nDate\t" + when;
    for (const auto &prop : set->props) {
        // The header lines stand for these two.
        if (sameName(prop->propname, "Version") || sameName(prop->propname, "Date")) continue;
        // The type is not written: the integer 5 and the string "5" give the same line.
        for (const auto &value : prop->values) {
            text += prop->propname;
            text += '\t';
            text += value->type == PROPVAL::TYPE_INT ? std::to_string(value->v) : value->strval;
            text += '\n';
        }
    }
    return text;
}

// Writes `text` to a hidden temporary file beside `path` and renames it over
// `path`, so the old file stays whole until the new one is complete.
bool replaceFile(const std::string &folder, const std::string &setname, const std::string &text) {
    // The same folder keeps the rename within one file system, and the leading dot hides a
    // leftover from listSets.
    std::string temp = folder + "/." + setname + ".XXXXXX";
    // mkstemp fills in the X characters in place, so temp then holds the name that rename and
    // unlink need.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        PROP_TRACE("mkstemp(temp)");
        return false;
    }
    bool ok = writeFully(fd, text);
    if (!ok) PROP_TRACE("write(fd, text)");
    // Flushed before the rename; otherwise a crash could leave the set's name on incomplete data.
    if (ok && fsync(fd) != 0) {
        PROP_TRACE("fsync(fd)");
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        PROP_TRACE("close(fd)");
        ok = false;
    }
    const std::string path = folder + "/" + setname;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        PROP_TRACE("rename(temp, path)");
        ok = false;
    }
    if (!ok) unlink(temp.c_str());
    return ok;
}

// True means refused. errno is set here because no system call has failed, and the trace entry
// records it.
bool refuseName(const char *setname) {
    if (PropNameIsValid(setname)) return false;
    errno = EINVAL;
    PROP_TRACE("PropNameIsValid(setname)");
    return true;
}

// Folder listings the user sees are sorted without regard to case, ties by bytes.
bool listingOrder(const std::string &a, const std::string &b) {
    const int folded = strcasecmp(a.c_str(), b.c_str());
    // Without the tie rule "Ab" and "ab" could swap places, and so indexes, between calls; by
    // bytes "Ab" comes first.
    return folded != 0 ? folded < 0 : a < b;
}

// The folder is read anew on each call, so an index holds until a set is added or removed.
std::vector<std::string> listSets(const char *category) {
    std::vector<std::string> names;
    if (category == nullptr) return names;
    const std::string folder = categoryFolder(category);
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent *entry = readdir(dir)) {
        if (!PropNameIsValid(entry->d_name)) continue;
        struct stat info;
        const std::string path = folder + "/" + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), listingOrder);
    return names;
}

}  // namespace

bool PropNameIsValid(const std::string &setname) {
    if (setname.empty() || setname[0] == '.') return false;
    // The length is given because the text contains a NUL, at which construction from a plain
    // pointer would stop.
    return setname.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool PropNameIsValid(const char *setname) { return setname != nullptr && PropNameIsValid(std::string(setname)); }

bool PropInit(const char *rootPath) {
    if (rootPath == nullptr) return true;
    g_root = rootPath;
    return makeFolder(g_root);
}

const std::string &PropRoot() { return g_root; }

void PropReset() { g_root.clear(); }

std::string PropSetPath(const char *category, const char *setname) {
    return categoryFolder(category != nullptr ? category : "") + "/" + (setname != nullptr ? setname : "");
}

PropSetPtr PropRead(const char *category, const char *setname) {
    std::string problem;
    return PropRead(category, setname, &problem);
}

PropSetPtr PropRead(const char *category, const char *setname, std::string *problem) {
    if (problem != nullptr) problem->clear();
    if (category == nullptr) {
        errno = EINVAL;
        PROP_TRACE("category");
        return nullptr;
    }
    auto set = std::make_unique<PROPSET>();
    set->category = category;
    // The unnamed set is clean, so PropSave succeeds on it without writing until a value is put.
    if (setname == nullptr) return set;

    set->setname = setname;
    const std::string path = PropSetPath(category, setname);
    std::string contents;
    std::string why;
    // The name is checked first, so a refused one is not looked up on disc; the path is built
    // earlier so that the log can show it. A refused name leaves why, and with it problem, empty.
    if (refuseName(setname) || !readWholeFile(path, contents, why)) {
        logfmt("prop_read failed to open %s", path.c_str());
        logfmt("path: %s", path.c_str());
        if (!why.empty()) logfmt("reason: %s", why.c_str());
        PROP_TRACE("prop_read(set, path)");
        if (problem != nullptr && !why.empty()) *problem = path + ": " + why;
        return nullptr;
    }
    PropReadText(set.get(), contents);
    // Saving a set right after reading it therefore rewrites its file, with a new date.
    set->dirty = true;
    if (const char *damage = setFileDamage(contents); damage != nullptr && problem != nullptr)
        *problem = path + ": " + damage;
    return set;
}

bool PropSave(PROPSET *set) {
    if (set == nullptr) {
        errno = EINVAL;
        PROP_TRACE("set");
        return false;
    }
    if (!set->dirty) return true;
    if (!set->setname) {
        errno = EINVAL;
        PROP_TRACE("set->setname");
        return false;
    }
    if (refuseName(set->setname->c_str())) return false;
    const std::string folder = categoryFolder(set->category.c_str());
    if (!makeFolder(folder)) return false;
    if (!replaceFile(folder, *set->setname, formatSetFile(set))) {
        PROP_TRACE("replaceFile(folder, setname, text)");
        return false;
    }
    // Cleared last, so a failed save stays due and can be repeated.
    set->dirty = false;
    return true;
}

bool PropSetName(PROPSET *set, const char *setname) {
    if (set == nullptr) {
        errno = EINVAL;
        PROP_TRACE("set");
        return false;
    }
    if (refuseName(setname)) return false;
    set->setname = setname;
    return true;
}

bool PropSaveAs(PROPSET *set, const char *setname) {
    if (!PropSetName(set, setname)) return false;
    // PropSetName leaves dirty alone; without this line an unchanged set would report success and
    // no file would be written. If the save fails, the set keeps the new name.
    set->dirty = true;
    return PropSave(set);
}

void PropFree(PropSetPtr &set) { set.reset(); }

// The result is true in each case; the end of the list shows as a setname without a value, so
// callers test that instead.
bool PropSetGet(const char *category, int index, std::optional<std::string> &setname) {
    setname.reset();
    if (index < 0) return true;
    std::vector<std::string> names = listSets(category);
    if (static_cast<size_t>(index) < names.size()) setname = std::move(names[static_cast<size_t>(index)]);
    return true;
}

int PropSetCount(const char *category) { return static_cast<int>(listSets(category).size()); }

bool PropSetDelete(const char *category, const char *setname) {
    if (category == nullptr || refuseName(setname)) return false;
    const std::string path = PropSetPath(category, setname);
    if (unlink(path.c_str()) != 0) {
        PROP_TRACE("unlink(path_set)");
        return false;
    }
    return true;
}

const PROP *PropFind(const PROPSET *set, const char *name) { return findProp(set, name); }

int PropCount(const PROPSET *set, const char *name) {
    const PROP *prop = findProp(set, name);
    return prop != nullptr ? static_cast<int>(prop->values.size()) : 0;
}

void PropDelete(PROPSET *set, const char *name) {
    if (set == nullptr || name == nullptr) return;
    auto found = std::find_if(set->props.begin(), set->props.end(),
                              [name](const std::unique_ptr<PROP> &prop) { return sameName(prop->propname, name); });
    if (found == set->props.end()) return;
    // Frees the values, so texts PropGetStr returned for them end here; an absent property leaves
    // dirty alone.
    set->props.erase(found);
    set->dirty = true;
}

bool PropPutStr(PROPSET *set, const char *name, int index, const char *value) {
    if (set == nullptr) return true;
    return putValue(set, name, index, stringValue(oneLine(value)));
}

bool PropPutInt(PROPSET *set, const char *name, int index, int value) {
    if (set == nullptr) return true;
    return putValue(set, name, index, intValue(value));
}

bool PropPutMRU(PROPSET *set, const char *name, const char *value) {
    if (set == nullptr) return true;
    const std::string text = oneLine(value);
    PROP *prop = findProp(set, name);
    if (prop == nullptr) return putValue(set, name, 0, stringValue(text));

    auto &values = prop->values;
    auto same = std::find_if(values.begin(), values.end(), [&text](const std::unique_ptr<PROPVAL> &v) {
        return v->type == PROPVAL::TYPE_STRING && strcasecmp(v->strval.c_str(), text.c_str()) == 0;
    });
    // Already in front: nothing changes, so dirty stays as it is. The test relies on the list
    // holding at least one value.
    if (same == values.begin()) return true;
    // With a, b, c and a match on c the order becomes c, a, b. The pointers move but the values do
    // not, so texts handed out stay valid.
    if (same != values.end()) {
        // The earlier spelling is kept: only the order changes.
        std::rotate(values.begin(), same, same + 1);
    } else {
        values.insert(values.begin(), stringValue(text));
    }
    // One call adds at most one value, so dropping the last is enough: 10 grow to 11 and return to
    // 10.
    if (values.size() > static_cast<size_t>(kPropMruMax)) values.pop_back();
    set->dirty = true;
    return true;
}

const char *PropGetStr(const PROPSET *set, const char *name, int index, const char *dflt) {
    const PROP *prop = findProp(set, name);
    if (prop == nullptr || index < 0 || static_cast<size_t>(index) >= prop->values.size()) return dflt;
    const PROPVAL &value = *prop->values[static_cast<size_t>(index)];
    // An integer gives null, not dflt, so a caller that passes a default must still expect null.
    return value.type == PROPVAL::TYPE_STRING ? value.strval.c_str() : nullptr;
}

int PropGetInt(const PROPSET *set, const char *name, int index, int dflt) {
    const PROP *prop = findProp(set, name);
    if (prop == nullptr || index < 0 || static_cast<size_t>(index) >= prop->values.size()) return dflt;
    const PROPVAL &value = *prop->values[static_cast<size_t>(index)];
    // A string without a leading number gives 0, not dflt: "12 pt" reads as 12 and "pt" as 0.
    return value.type == PROPVAL::TYPE_INT ? value.v : leadingNumber(value.strval.c_str());
}

void PropCopyAll(PROPSET *dst, const PROPSET *src) {
    uint64_t comparisons = 0;
    PropCopyAll(dst, src, &comparisons);
}

void PropCopyAll(PROPSET *dst, const PROPSET *src, uint64_t *nameComparisons) {
    if (dst == nullptr || src == nullptr || dst == src) return;
    // Each source name is looked up once in an index of the destination's
    // names; a name met for the first time is appended and entered, so a
    // later spelling of it in another case lands on the same property.
    propname::NameIndex index = propname::indexProps(*dst, nameComparisons);
    std::string key;
    for (const auto &prop : src->props) {
        if (prop->values.empty()) continue;  // nothing to put, so no property made
        const std::string_view name = propname::untilNul(prop->propname);
        propname::foldName(name, key);
        auto [entry, added] = index.try_emplace(key, nullptr);
        if (added) {
            auto created = std::make_unique<PROP>();
            created->propname = name;
            // Taken before the move; the PROP keeps its address, so the index stays right as props
            // grows.
            entry->second = created.get();
            dst->props.push_back(std::move(created));
        }
        auto &values = entry->second->values;
        // Values beyond the source's count remain: 1, 2, 3 overlaid with 8, 9 gives 8, 9, 3.
        for (size_t i = 0; i < prop->values.size(); ++i) {
            const PROPVAL &value = *prop->values[i];
            // A fresh value is built each time, so the two sets share none. c_str() ends a string
            // at an inner NUL.
            auto copy = value.type == PROPVAL::TYPE_INT ? intValue(value.v) : stringValue(oneLine(value.strval.c_str()));
            if (i < values.size()) {
                values[i] = std::move(copy);
            } else {
                values.push_back(std::move(copy));
            }
            dst->dirty = true;
        }
    }
}
