/*
 * Keeps settings in a sorted map and mirrors them to a text file. Opening replaces the map with
 * what the file holds, lookups read the map alone, and each set, or removal of a key that exists,
 * writes the whole map out again. One mutex per store guards its members, and the save step relies
 * on its caller holding it. The process-wide store has a second lock for its opening, taken before
 * the store's own.
 */
#include "share/platform/userdefaults.h"

#include "share/platform/xdgfolders.h"
#include "share/util/fdwrite.h"
#include "share/util/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Only keys need "=" escaped, because the reader splits a line at the first bare one: key "a=b"
// with value "c=d" is written as "a\=b=c=d".
std::string escaped(const std::string &text, bool isKey)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=':
            if (isKey) {
                out += "\\=";
            } else {
                out += c;
            }
            break;
        default: out += c; break;
        }
    }
    return out;
}

// A backslash before anything but n or r yields that next character, which covers "\\" and "\=". A
// single backslash at the very end is kept.
std::string unescaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The first "=" not escaped by a backslash.
size_t separatorOf(const std::string &line)
{
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            // Steps over the escaped character: in "a\=b=c" the "=" at index 2 is passed and index
            // 4 is returned. A doubled backslash is passed as a pair, so an "=" right after it
            // still separates.
            ++i;
        } else if (line[i] == '=') {
            return i;
        }
    }
    return std::string::npos;
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool UserDefaults::open(const std::string &path, std::string *message)
{
    std::lock_guard<std::mutex> guard(lock_);
    path_ = path;
    // Emptied before reading, so a second open never mixes the settings of two files and a failed
    // one leaves an empty store.
    values_.clear();
    unreadable_ = false;
    // Never replace settings we could not read with the few set later.
    const auto refuse = [&](const char *reason) {
        unreadable_ = true;
        if (message != nullptr) {
            *message = "Can't read settings file " + path + ": " + reason;
        }
        return false;
    };
    // A FIFO left in the file's place must not hold the start before the
    // window shows: the file is read without waiting on it.
    std::string contents;
    std::string problem;
    switch (readRegularFile(path, contents, problem)) {
    // The store stays empty and is not marked unreadable, so the first change may create the file.
    case ReadFileResult::Missing: return true;
    case ReadFileResult::Failed: return refuse(problem.c_str());
    case ReadFileResult::Read: break;
    }
    // The writer ends every line with a line feed and writes no NUL; a file
    // cut short or holding binary bytes is damaged. Its readable settings are
    // kept, and the damage is named so the lost ones are not lost unseen.
    const char *damage = nullptr;
    if (!contents.empty() && contents.back() != '\n') {
        damage = "damaged: the file is cut short";
    } else if (contents.find('\0') != std::string::npos) {
        damage = "damaged: the file holds binary data";
    }
    std::istringstream in(contents);
    std::string line;
    while (std::getline(in, line)) {
        // These lines are no damage, but they are not held in the map either, so the next save
        // writes the file without them.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t eq = separatorOf(line);
        if (eq == std::string::npos) {
            // not a setting line; a later rewrite drops it
            if (damage == nullptr) damage = "damaged: a line holds no setting";
            continue;
        }
        // When a key occurs twice, the later line wins.
        values_[unescaped(line.substr(0, eq))] = unescaped(line.substr(eq + 1));
    }
    if (damage != nullptr && message != nullptr) {
        *message = "Can't read settings file " + path + ": " + damage;
    }
    return true;
}

std::optional<std::string> UserDefaults::get(const std::string &key) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool UserDefaults::set(const std::string &key, const std::string &value, std::string *message)
{
    std::lock_guard<std::mutex> guard(lock_);
    values_[key] = value;
    return saveLocked(message);
}

bool UserDefaults::remove(const std::string &key, std::string *message)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (values_.erase(key) == 0) {
        return true;
    }
    return saveLocked(message);
}

std::string UserDefaults::path() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return path_;
}

bool UserDefaults::saveLocked(std::string *message) const
{
    // The reason is taken from errno at the moment of the call, so a path that reaches this
    // without a failed system call sets errno by hand first, and one that cleans up first puts the
    // old value back.
    auto fail = [&](const std::string &what) {
        if (message != nullptr) {
            *message = what + " " + path_ + ": " + std::strerror(errno);
        }
        return false;
    };
    if (path_.empty()) {
        errno = EINVAL;
        return fail("No settings file");
    }
    // The map lacks whatever the unreadable file holds; writing it out would wipe those settings.
    if (unreadable_) {
        errno = EACCES;
        return fail("Settings not saved: can't read");
    }
    const std::string folder = folderOf(path_);
    if (!makeFolders(folder, 0700)) {
        return fail("Can't create the folder of");
    }
    std::string text;
    for (const auto &[key, value] : values_) {
        text += escaped(key, true);
        text += '=';
        text += escaped(value, false);
        text += '\n';
    }
    // The temporary file lies beside the real one because rename() cannot cross file systems.
    // mkostemp writes the final name over the X's, hence the writable copy that ends in a NUL.
    std::string tempName = path_ + ".XXXXXX";
    std::vector<char> templ(tempName.begin(), tempName.end());
    templ.push_back('\0');
    const int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail("Can't create a temporary file for");
    }
    // The data must be on disk before the rename, or a crash could leave the real name on an empty
    // or partial file. The chain stops at the first step that fails, and its errno is saved before
    // close can change it.
    const bool written = fchmod(fd, 0600) == 0 && writeFully(fd, text) && fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(templ.data());
        errno = written ? errno : writeErrno;
        return fail("Can't write");
    }
    if (::rename(templ.data(), path_.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(templ.data());
        errno = renameErrno;
        return fail("Can't replace");
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to sync the folder does not fail the save, as the new file is already in place.
    if (dirFd >= 0) {
        fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

namespace {
std::mutex processStoreLock;
bool processStoreOpened = false;

UserDefaults &processStore()
{
    static UserDefaults store;
    return store;
}
}  // namespace

UserDefaults &processUserDefaults()
{
    std::lock_guard<std::mutex> guard(processStoreLock);
    if (!processStoreOpened) {
        // Set whatever the outcome of open, so a file that cannot be read is tried once and not on
        // each call.
        processStoreOpened = true;
        processStore().open(userDefaultsPath());
    }
    return processStore();
}

void reopenProcessUserDefaults(const std::string &path)
{
    std::lock_guard<std::mutex> guard(processStoreLock);
    // Keeps a later processUserDefaults from loading the user's own file over this one. References
    // handed out earlier stay valid, since the same object is reopened.
    processStoreOpened = true;
    processStore().open(path);
}
