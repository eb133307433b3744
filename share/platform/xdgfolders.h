#pragma once

// The per-user folders of the XDG base-directory conventions.

#include <string>

// $HOME, or the password database's home folder when HOME is unset.
std::string homeFolder();

// Application Support: $XDG_DATA_HOME, else ~/.local/share.
std::string applicationSupportFolder();

// Preferences: $XDG_CONFIG_HOME, else ~/.config.
std::string preferencesFolder();

// Pictures: XDG_PICTURES_DIR from <preferences>/user-dirs.dirs, else ~/Pictures.
std::string picturesFolder();

// The application's support folder, <Application Support>/FerrovalePro.
std::string supportFolder();

// Makes the support folder (and the folders above it) when missing; the
// support folder itself gets mode 0700. False with a message when it cannot.
bool makeSupportFolder(std::string *message);

// Makes `path` and every missing folder above it with `mode`.
bool makeFolders(const std::string &path, unsigned mode);

// The user-defaults file, <Preferences>/FerrovalePro/defaults.conf.
std::string userDefaultsPath();
