/*
 * Cleans and judges names typed for a list, and picks the row to select after a removal, without
 * touching any window.
 */
#include "app/tools/ClientProjectRules.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string trimBlanks(const std::string &text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

NameCheck checkTypedName(const std::string &name, int foundRow, int foundKey, int ownKey) {
    if (name.empty()) return NameCheck::Required;
    if (foundRow >= 0 && (ownKey < 0 || foundKey != ownKey)) return NameCheck::Exists;
    return NameCheck::Ok;
}

int rowAfterRemoval(int removed, int count) {
    if (count <= 0) return -1;
    // With 3 rows left, removing row 1 gives 1, the row that moved up; removing row 3 gives 2, the
    // new last.
    return removed < count ? (removed < 0 ? 0 : removed) : count - 1;
}
