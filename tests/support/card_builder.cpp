/*
 * Puts files with chosen bytes and modification times on disk for tests, lists and removes the
 * trees they sit in, and fills in the argument vector of a run. Ordinary files go through whole
 * paths and streams; chains too deep for a whole path are made, and taken down again, folder by
 * folder through open descriptors. File errors come back as false or as a shorter list, and a
 * folder that could not be made shows up when the file in it fails to open.
 */
#include "tests/support/card_builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace fvtest {

namespace fs = std::filesystem;

namespace {

// Sets access and modification time alike, in whole seconds. The callers do this after closing the
// file, since a later write would move the modification time to the present.
bool setTimes(const std::string& path, time_t mtime) {
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Removes every entry of the open folder `folder` (taking the descriptor),
// depth first.
bool removeEntriesOf(int folder) {
    // On success the stream owns the descriptor and closedir() releases it; on failure it is still
    // ours to close.
    DIR* dir = fdopendir(folder);
    if (dir == nullptr) {
        close(folder);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // Links are not followed, so a link to a folder is itself unlinked and its target stays as
        // it was.
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // A folder without owner permissions could be neither read nor emptied. The result is
            // ignored because openat() shows whether the folder can be entered.
            fchmodat(dirfd(dir), name.c_str(), 0700, 0);
            const int below = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // `ok` stands last so that an earlier failure does not short-circuit the removal of
            // what is left.
            ok = below >= 0 && removeEntriesOf(below) && ok;
            ok = unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = unlinkat(dirfd(dir), name.c_str(), 0) == 0 && ok;
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool writeDeepCardFile(const std::string& root, const std::vector<std::string>& components,
                       const std::string& fileName, const std::string& bytes, time_t mtime) {
    std::error_code ec;
    fs::create_directories(root, ec);
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& component : components) {
        if (folder < 0) return false;
        // The result is ignored because the folder may already exist; opening it decides. The
        // parent is closed once that open has been tried, so a long chain holds at most two
        // descriptors at a time.
        mkdirat(folder, component.c_str(), 0755);
        const int below = openat(folder, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        folder = below;
    }
    if (folder < 0) return false;
    const int out = openat(folder, fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0 && write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (out >= 0) {
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ok = futimens(out, times) == 0 && close(out) == 0 && ok;
    }
    close(folder);
    return ok;
}

bool removeDeepTree(const std::string& root) {
    const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A root that does not exist counts as removed; any other failure to open it is an error.
    if (folder < 0) return errno == ENOENT;
    return removeEntriesOf(folder) && rmdir(root.c_str()) == 0;
}

bool writeCardFile(const std::string& root, const std::string& relPath, const std::string& bytes,
                   time_t mtime) {
    const fs::path path = fs::path(root) / relPath;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good() && setTimes(path.string(), mtime);
}

bool writeSizedFile(const std::string& path, long long size, unsigned seed, time_t mtime) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 16, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : block) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    // A size of 150000 goes out as 65536, 65536 and 18928 bytes of the one seeded block. Its first
    // byte goes up by one after each write, so neighbouring blocks differ; the content repeats
    // after 256 blocks (16 MiB).
    for (long long left = size; left > 0;) {
        const long long n = std::min<long long>(left, static_cast<long long>(block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
        block[0] = static_cast<char>(block[0] + 1);
    }
    out.close();
    return out.good() && setTimes(path, mtime);
}

std::string readWholeFile(const std::string& path) { return TempFolder::read(path); }

std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        // A worker may remove its temporary file while the tree is listed:
        // nothing here may throw for a file that is gone.
        std::error_code gone;
        if (it->is_regular_file(gone)) out.push_back(it->path().lexically_relative(root).string());
    }
    // Directory order differs between file systems; sorting lets a test compare listings directly.
    std::sort(out.begin(), out.end());
    return out;
}

IngestionArgsBuilder::IngestionArgsBuilder(const std::string& source, const std::string& primary) {
    // Every slot must exist before the first set(), which indexes without a range check. Slots not
    // named below stay empty.
    args_.text.assign(kIngestionArgCount, std::string());
    set(kArgUtility, "imageCopy");
    set(kArgAction, "copy");
    set(kArgCardFolder, source);
    set(kArgBackupFolder, primary + "-backup");
    set(kArgPrimaryFolder, primary);
    set(kArgWantBackup, "0");
    set(kArgNameFormat, "");
    set(kArgFolderFormat, "");
    set(kArgPartitionSize, "0");
    set(kArgIncludeExtensions, "0");
    set(kArgExtensions, "MP3 WAV");
    set(kArgVerifyOnly, "");
    set(kArgWantJpegVerify, "0");
    set(kArgStartingNumber, "1");
    set(kArgNumberRangeDigits, "4");
    set(kArgIngestionId, "-1");
    set(kArgNumberRangeSource, "2");
    set(kArgWantBackupPost, "0");
    set(kArgConvertDngs, "0");
    set(kArgXmpToJpeg, "0");
    set(kArgExtractJpeg, "0");
}

IngestionArgsBuilder& IngestionArgsBuilder::set(IngestionArg which, const std::string& value) {
    args_.text[static_cast<size_t>(which)] = value;
    return *this;
}

IngestionArgsBuilder& IngestionArgsBuilder::files(const std::vector<std::string>& paths) {
    // The flag is set even for an empty list, which keeps "no files chosen" distinct from "no list
    // given".
    args_.hasFileArray = true;
    args_.fileArray = paths;
    return *this;
}

}  // namespace fvtest
