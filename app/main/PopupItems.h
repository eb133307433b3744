// Popup items that know what they are: a name (shown decoded, kept as its
// original bytes) or a command ("Save", "Manage...", "[none]", "Refresh").
// A set, client or settings file named like a command stays a name.
#pragma once

#include <QString>

#include <optional>
#include <string>

class QComboBox;

namespace popup_items {

void addName(QComboBox *popup, const std::string &bytes);
void addCommand(QComboBox *popup, const QString &title);
void addSeparator(QComboBox *popup);

// Selects the name item with these bytes; false (selection unchanged) when none.
bool selectName(QComboBox *popup, const std::string &bytes);
bool selectCommand(QComboBox *popup, const QString &title);
bool hasName(const QComboBox *popup, const std::string &bytes);
// Selects the first name item; false (selection unchanged) when there is none.
bool selectFirstName(QComboBox *popup);

// The selected name's bytes; none when the selection is no name.
std::optional<std::string> selectedName(const QComboBox *popup);
// The selected command's title; none when the selection is no command.
std::optional<QString> selectedCommand(const QComboBox *popup);
// What a choice hands to the presets: a name's bytes or a command's title.
std::optional<std::string> selectedChoice(const QComboBox *popup);

// The names of the items in order, for tests and checks: commands in
// brackets of "<>", separators as "---".
QString describe(const QComboBox *popup);

}  // namespace popup_items
