/*
 * Works out where the user's data, settings and pictures live, and creates folders when asked. The
 * environment is consulted again at every call and nothing is cached, so a changed variable shows
 * at the next lookup. Where no usable absolute path is given, the result is built on homeFolder().
 * The pictures lookup first resolves the preferences folder, because the file it parses is kept
 * there. The lookups return paths that may not exist; only makeFolders and makeSupportFolder
 * create anything.
 */
#include "share/platform/xdgfolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// An XDG variable counts only when it holds an absolute path.
std::string absoluteEnv(const char *name)
{
    const char *value = std::getenv(name);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    // Empty stands for unset and for relative alike, so callers need one test to pick their
    // default.
    return std::string();
}

std::string withoutTrailingSlash(std::string path)
{
    // The size test keeps the root: "/home/ann//" becomes "/home/ann", while "//" stops at "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The value of `key` in a user-dirs.dirs file: KEY="$HOME/Folder" or KEY="/abs".
std::string userDirsValue(const std::string &file, const std::string &key)
{
    std::ifstream in(file);
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        // The "=" must follow the key directly, so a longer name that merely begins with the key
        // does not match.
        if (line.compare(start, key.size(), key) != 0 || line.size() <= start + key.size() ||
            line[start + key.size()] != '=') {
            continue;
        }
        std::string value = line.substr(start + key.size() + 1);
        // Blanks and a carriage return go first; otherwise the closing quote would not be the last
        // character and the quotes would stay on.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.pop_back();
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // "$HOME" is five characters long: with the home folder /home/ann, "$HOME/Photos" becomes
        // "/home/ann/Photos".
        if (value.rfind("$HOME", 0) == 0) {
            value = homeFolder() + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            found = value;  // the last assignment wins, as in a shell
        }
    }
    return found;
}

}  // namespace

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return withoutTrailingSlash(home);
    }
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *result = nullptr;
    // A user without an entry gives return value 0 with a null result, hence both tests. The
    // strings of the entry lie in buffer, so the folder is copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return withoutTrailingSlash(result->pw_dir);
    }
    return "/";
}

std::string applicationSupportFolder()
{
    std::string folder = absoluteEnv("XDG_DATA_HOME");
    return folder.empty() ? homeFolder() + "/.local/share" : withoutTrailingSlash(folder);
}

std::string preferencesFolder()
{
    std::string folder = absoluteEnv("XDG_CONFIG_HOME");
    return folder.empty() ? homeFolder() + "/.config" : withoutTrailingSlash(folder);
}

std::string picturesFolder()
{
    std::string folder = userDirsValue(preferencesFolder() + "/user-dirs.dirs", "XDG_PICTURES_DIR");
    return folder.empty() ? homeFolder() + "/Pictures" : withoutTrailingSlash(folder);
}

std::string supportFolder() { return applicationSupportFolder() + "/FerrovalePro"; }

std::string userDefaultsPath() { return preferencesFolder() + "/FerrovalePro/defaults.conf"; }

bool makeFolders(const std::string &path, unsigned mode)
{
    if (path.empty()) {
        return false;
    }
    // The search starts at 1 to pass over a leading slash: "/a/b" makes "/a", then "/a/b". Folders
    // that already exist keep their mode.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // EEXIST is also reported when a plain file has that name, so the final check decides whether
    // the path is a folder.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeSupportFolder(std::string *message)
{
    const std::string folder = supportFolder();
    if (!makeFolders(applicationSupportFolder(), 0700) || !makeFolders(folder, 0700)) {
        if (message != nullptr) {
            *message = "Can't create folder " + folder + ": " + std::strerror(errno);
        }
        return false;
    }
    return true;
}
