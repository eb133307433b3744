/*
 * Checks how folder paths follow from the environment and the user-dirs file, and how the support
 * folder is created. ScopedEnv points the variables a test depends on into a temporary folder or
 * at made-up paths and puts the old values back when its scope ends. The path functions must read
 * the environment at each call, as the tests change it between calls. The environment belongs to
 * the whole process, so these tests must not share it with other running threads.
 */
#include "share/platform/xdgfolders.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets environment variables for one scope.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; string literals
    // do. An empty optional unsets the variable, while an empty string sets it to nothing.
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name)
    {
        if (const char *old = std::getenv(name)) {
            // The value is copied because setenv and unsetenv may make the pointer from getenv
            // invalid.
            old_ = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // Objects for the same variable may be nested: they end in reverse order, so each puts back
    // what it found.
    ~ScopedEnv()
    {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(SpecialFolders, XdgVariablesAndTheirDefaults)
{
    TempFolder home;
    ScopedEnv homeEnv("HOME", home.path());
    // The second row also loses its final slash. In the third, a relative path and an empty value
    // both count as unset.
    struct Case {
        std::optional<std::string> dataHome;
        std::optional<std::string> configHome;
        std::string support;
        std::string preferences;
    } cases[] = {
        {std::nullopt, std::nullopt, home.path() + "/.local/share", home.path() + "/.config"},
        {"/data/", "/conf", "/data", "/conf"},
        {"relative/data", "", home.path() + "/.local/share", home.path() + "/.config"},  // only absolute paths count
    };
    for (const Case &c : cases) {
        // Both objects end with each round, so no case sees the variables of the one before.
        ScopedEnv data("XDG_DATA_HOME", c.dataHome);
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(applicationSupportFolder(), c.support);
        EXPECT_EQ(preferencesFolder(), c.preferences);
        EXPECT_EQ(supportFolder(), c.support + "/FerrovalePro");
        EXPECT_EQ(userDefaultsPath(), c.preferences + "/FerrovalePro/defaults.conf");
    }
}

TEST(SpecialFolders, PicturesFolderFromUserDirs)
{
    TempFolder home;
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv config("XDG_CONFIG_HOME", home.file("cfg"));
    // The file does not exist yet, so the answer falls back to Pictures in the home folder.
    EXPECT_EQ(picturesFolder(), home.path() + "/Pictures");
    home.makeFolder("cfg");
    home.write("cfg/user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(picturesFolder(), home.path() + "/Bilder");
    home.write("cfg/user-dirs.dirs", "XDG_PICTURES_DIR=\"/srv/photos\"\n");
    EXPECT_EQ(picturesFolder(), "/srv/photos");
}

TEST(SpecialFolders, SupportFolderIsPrivate)
{
    TempFolder home;
    // Neither "deep" nor "share" exists, so the missing parent folders must be made as well.
    ScopedEnv data("XDG_DATA_HOME", home.file("deep/share"));
    std::string message;
    ASSERT_TRUE(makeSupportFolder(&message)) << message;
    struct stat info {};
    ASSERT_EQ(stat(home.file("deep/share/FerrovalePro").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(makeSupportFolder(&message));  // an existing folder is fine

    // A plain file stands where the parent folder should be. This fails for root too, unlike a
    // folder without write permission.
    home.write("blocker", "a file");
    ScopedEnv blocked("XDG_DATA_HOME", home.file("blocker"));
    EXPECT_FALSE(makeSupportFolder(&message));
    EXPECT_NE(message.find("FerrovalePro"), std::string::npos);
}

}  // namespace
