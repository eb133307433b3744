// The checks of the client, project and card manager, without a window:
// how typed names are cleaned, which names a list refuses, and which row
// becomes current after one is removed.
#pragma once

#include <string>

// The text without the blanks (spaces and tabs) at its start and end; line
// breaks and other white space inside or around it stay.
std::string trimBlanks(const std::string &text);

enum class NameCheck { Ok, Required, Exists };

// A name typed for a list. `foundRow` and `foundKey` are what the list's
// case-ignoring look-up gave for it (row -1 when absent); `ownKey` is the
// key of the row being edited, or -1 when a row is being added, so that an
// edit may change the letter case of its own name.
NameCheck checkTypedName(const std::string &name, int foundRow, int foundKey, int ownKey);

// The row that becomes current after row `removed` left a list that now
// holds `count` rows (-1 when it is empty).
int rowAfterRemoval(int removed, int count);
