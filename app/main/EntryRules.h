// What the small entry fields accept, without any window: the digits-only
// starting number and the name dialog's entry.
#pragma once

#include <string>

// Digits-only fields: at most 6 characters, each "0" to "9"; empty is fine.
bool numberOnlyAccepts(const std::string &text);

// Name entry (UTF-8): an edit is refused when the whole new text has 32
// characters or more, or holds "/", ":" or "\".
bool folderNameAccepts(const std::string &text);

// OK may be pressed exactly when the kept text is a valid set name and none
// of the commands of a preset popup ("New...", "Set...", "Save", ...).
bool folderNameOkEnabled(const std::string &text);

// The commands a preset popup offers beside set names.
bool isPresetPopupCommand(const std::string &text);
