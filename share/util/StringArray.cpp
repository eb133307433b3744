/*
 * Keeps a list of heap-copied C strings in a slot table that grows in steps, and can fill it with
 * the folder paths found by walking a directory tree. New texts go in through `add`, which first
 * has `makeRoom` provide a slot. Slots below `count` hold live texts; those from there up to
 * `capacity` are null or hold a leftover buffer, and both `add` and the destructor rely on that.
 */
#include "share/util/StringArray.h"

#include "share/util/logfmt.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <string>

namespace {
constexpr int kGrowBy = 100;

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};
}  // namespace

StringArray::~StringArray()
{
    // Runs to `capacity`, not `count`, because `reset` leaves buffers in the slots past `count`;
    // free accepts the null ones.
    for (int i = 0; i < capacity; ++i) {
        std::free(items[i]);
    }
    std::free(items);
}

bool StringArray::makeRoom()
{
    if (count < capacity) {
        return true;
    }
    const int grown = capacity + kGrowBy;
    auto *slots = static_cast<char **>(std::realloc(items, sizeof(char *) * static_cast<size_t>(grown)));
    if (slots == nullptr) {
        return false;
    }
    // The new slots must be null: `add` hands them to realloc, which then acts as malloc, and the
    // destructor frees them all.
    for (int i = capacity; i < grown; ++i) {
        slots[i] = nullptr;
    }
    items = slots;
    capacity = grown;
    return true;
}

bool StringArray::add(const char *text)
{
    if (text == nullptr) {
        text = "";
    }
    if (!makeRoom()) {
        return false;
    }
    const size_t length = std::strlen(text);
    char *buffer = static_cast<char *>(std::realloc(items[count], length + 1));
    if (buffer == nullptr) {
        // A failed realloc leaves the old block allocated, so it is released here; `count` has not
        // moved yet.
        std::free(items[count]);
        items[count] = nullptr;
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    items[count] = buffer;
    ++count;
    return true;
}

bool StringArray::addIfNeeded(const char *text, const char **stored)
{
    if (text == nullptr) {
        text = "";
    }
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(items[i], text) == 0) {
            if (stored != nullptr) {
                *stored = items[i];
            }
            return true;
        }
    }
    if (!add(text)) {
        return false;
    }
    if (stored != nullptr) {
        *stored = items[count - 1];
    }
    return true;
}

void StringArray::truncate(int n)
{
    if (n < 0 || n >= count) {
        return;
    }
    // Unlike `reset`, this gives the memory back: with 5 texts, truncate(2) frees slots 2, 3 and 4
    // and nulls them for reuse.
    for (int i = n; i < count; ++i) {
        std::free(items[i]);
        items[i] = nullptr;
    }
    count = n;
}

void StringArray::reset() { count = 0; }

static int compareIgnoringCase(const void *a, const void *b)
{
    return strcasecmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// Only the pointers move, so texts handed out earlier stay valid while their indexes change. Texts
// that differ only in case end up in no fixed order.
void StringArray::sort()
{
    if (count > 1) {
        std::qsort(items, static_cast<size_t>(count), sizeof(char *), compareIgnoringCase);
    }
}

const char *StringArray::at(int index) const
{
    if (index < 0 || index >= count) {
        return nullptr;
    }
    return items[index];
}

bool StringArray::addTree(const char *folder)
{
    if (folder == nullptr) {
        return false;
    }
    return addPathsBelow(folder);
}

bool StringArray::addPathsBelow(const char *folder)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder));
    if (!dir) {
        if (errno == EACCES || errno == EPERM) {
            logfmt("Can't access folder %s - permission denied.", folder);
        } else {
            logfmt("Can't access folder %s - error other than permissions.", folder);
        }
        return false;
    }
    const size_t folderLength = std::strlen(folder);
    const bool endsInSlash = folderLength > 0 && folder[folderLength - 1] == '/';
    for (;;) {
        errno = 0;
        const struct dirent *entry = readdir(dir.get());
        if (entry == nullptr) {
            return true;  // end of the listing, or an error reading it
        }
        const char *name = entry->d_name;
        if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        std::string path(folder);
        if (!endsInSlash) {
            path += '/';
        }
        path += name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            logfmt("Error accessing path %s - can't get properties.", path.c_str());
            return false;
        }
        // lstat does not follow links, so a link to a folder is dropped here and cannot lead the
        // walk in a circle.
        if (!S_ISDIR(info.st_mode)) {
            continue;
        }
        // The first match must also end the path: "/v/.Trashes" is skipped, "/v/.Trashes2" is
        // kept.
        const char *trash = std::strstr(path.c_str(), ".Trashes");
        if (trash != nullptr && std::strcmp(trash, ".Trashes") == 0) {
            continue;
        }
        // A failure below ends the whole walk, and the paths added so far stay in the array.
        if (!add(path.c_str()) || !addPathsBelow(path.c_str())) {
            return false;
        }
    }
}
