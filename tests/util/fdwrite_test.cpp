#include "share/util/fdwrite.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

TEST(WriteFully, WritesEveryByteAndReportsFailures)
{
    TempFolder folder;
    const std::string path = folder.file("out.bin");
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(writeFully(fd, bytes));
    close(fd);
    EXPECT_EQ(TempFolder::read(path), bytes);

    errno = 0;
    EXPECT_FALSE(writeFully(-1, "x", 1));
    EXPECT_EQ(errno, EBADF);

    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        errno = 0;
        EXPECT_FALSE(writeFully(full, bytes));
        EXPECT_EQ(errno, ENOSPC);
        close(full);
    }
}

}  // namespace
