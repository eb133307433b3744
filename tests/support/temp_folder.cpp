/*
 * Makes a uniquely named folder, offers file helpers relative to it and deletes the tree at the
 * end. Problems in setup and writing are reported as test failures rather than thrown.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

TempFolder::TempFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    // A relative TMPDIR such as "build/tmp" is passed over in favour of /tmp.
    std::string templ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/fvtest.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << templ;
        return;
    }
    path_ = buffer.data();
}

TempFolder::~TempFolder()
{
    // path_ stays empty when mkdtemp failed, and then nothing may be deleted.
    if (!path_.empty()) {
        std::error_code ignored;
        // A test may have taken away the folder's permissions, which would stop remove_all from
        // listing it.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
}

void TempFolder::write(const std::string &relative, const std::string &bytes) const
{
    std::ofstream out(file(relative), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        ADD_FAILURE() << "cannot write " << file(relative);
    }
}

void TempFolder::makeFolder(const std::string &relative) const
{
    std::error_code error;
    std::filesystem::create_directories(file(relative), error);
    if (error) {
        ADD_FAILURE() << "cannot make " << file(relative) << ": " << error.message();
    }
}

std::string TempFolder::read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
