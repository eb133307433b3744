/*
 * Tags a combo box item with its kind in one user role and, for a name, the original bytes in a
 * second, so that an item is told by its tags and not by its label alone. The add functions append
 * at the end; the select functions scan from the top and take the first match. The selected
 * functions read the current item back through the same tags. No state is kept outside the combo
 * box.
 */
#include "app/main/PopupItems.h"

#include <QComboBox>
#include <QStringList>

#include "share/util/strutil.h"

namespace popup_items {

namespace {

// Starts at 1 because an item without a tag, such as a separator, has an invalid variant whose
// toInt gives 0, which must match neither kind.
enum ItemKind { kName = 1, kCommand = 2 };
constexpr int kKindRole = Qt::UserRole;
constexpr int kBytesRole = Qt::UserRole + 1;

int kindAt(const QComboBox *popup, int index) { return popup->itemData(index, kKindRole).toInt(); }

std::string bytesAt(const QComboBox *popup, int index) {
    return popup->itemData(index, kBytesRole).toByteArray().toStdString();
}

}  // namespace

void addName(QComboBox *popup, const std::string &bytes) {
    popup->addItem(QString::fromStdString(utf8OrLatin1(bytes)));
    const int index = popup->count() - 1;
    popup->setItemData(index, kName, kKindRole);
    // The explicit size keeps zero bytes inside a name, and findName compares these bytes rather
    // than the label, which went through utf8OrLatin1.
    popup->setItemData(index, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), kBytesRole);
}

void addCommand(QComboBox *popup, const QString &title) {
    popup->addItem(title);
    popup->setItemData(popup->count() - 1, kCommand, kKindRole);
}

void addSeparator(QComboBox *popup) { popup->insertSeparator(popup->count()); }

static int findName(const QComboBox *popup, const std::string &bytes) {
    for (int i = 0; i < popup->count(); ++i)
        if (kindAt(popup, i) == kName && bytesAt(popup, i) == bytes) return i;
    return -1;
}

bool selectName(QComboBox *popup, const std::string &bytes) {
    const int index = findName(popup, bytes);
    if (index < 0) return false;
    popup->setCurrentIndex(index);
    return true;
}

bool hasName(const QComboBox *popup, const std::string &bytes) { return findName(popup, bytes) >= 0; }

bool selectCommand(QComboBox *popup, const QString &title) {
    for (int i = 0; i < popup->count(); ++i) {
        if (kindAt(popup, i) == kCommand && popup->itemText(i) == title) {
            popup->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

bool selectFirstName(QComboBox *popup) {
    for (int i = 0; i < popup->count(); ++i) {
        if (kindAt(popup, i) == kName) {
            popup->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

std::optional<std::string> selectedName(const QComboBox *popup) {
    const int index = popup->currentIndex();
    // The index is -1 when nothing is selected.
    if (index < 0 || kindAt(popup, index) != kName) return std::nullopt;
    return bytesAt(popup, index);
}

std::optional<QString> selectedCommand(const QComboBox *popup) {
    const int index = popup->currentIndex();
    if (index < 0 || kindAt(popup, index) != kCommand) return std::nullopt;
    return popup->itemText(index);
}

std::optional<std::string> selectedChoice(const QComboBox *popup) {
    // An item has one kind, so at most one of the two answers; a separator gives none.
    if (auto name = selectedName(popup)) return name;
    if (auto command = selectedCommand(popup)) return command->toStdString();
    return std::nullopt;
}

// A name A, a separator and a command Save give "A|---|<Save>".
QString describe(const QComboBox *popup) {
    QStringList parts;
    for (int i = 0; i < popup->count(); ++i) {
        switch (kindAt(popup, i)) {
        case kName: parts << popup->itemText(i); break;
        case kCommand: parts << QStringLiteral("<") + popup->itemText(i) + QStringLiteral(">"); break;
        default: parts << QStringLiteral("---"); break;
        }
    }
    return parts.join(QStringLiteral("|"));
}

}  // namespace popup_items
