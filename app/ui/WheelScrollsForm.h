// The mouse wheel over a closed popup scrolls the form around it, as it does
// over the rest of the form, and never chooses in the popup: Qt moves a
// combo box's choice on a wheel turn and reports it as the user's choice,
// which in a popup whose items are commands (Save, Delete, Manage...) runs
// one of them. The popup is chosen in only by a click or the keyboard, and a
// wheel turn passing over it does not take the keyboard focus to it.
#pragma once

class QComboBox;

namespace wheel_scrolls_form {

void install(QComboBox &popup);

}  // namespace wheel_scrolls_form
