/*
 * Works on path text alone, never touching the file system, so case, ".." and links are not
 * resolved.
 */
#include "share/FVP/ingest/rootpaths.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

size_t endWithoutSeparators(const std::string& root) {
    size_t end = root.size();
    while (end > 0 && isSeparator(root[end - 1])) --end;
    return end;
}

}  // namespace

bool samePathText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(isSeparator(a[i]) && isSeparator(b[i]))) return false;
    }
    return true;
}

std::string joinUnderRoot(const std::string& root, const std::string& relative) {
    const size_t rootEnd = endWithoutSeparators(root);
    size_t relStart = 0;
    while (relStart < relative.size() && isSeparator(relative[relStart])) ++relStart;
    const std::string head = root.substr(0, rootEnd);
    // A root of separators only leaves an empty head, so "/" with nothing to add gives "/" again,
    // while an empty root gives "".
    if (relStart == relative.size()) return head.empty() && !root.empty() ? "/" : head;
    return head + "/" + relative.substr(relStart);
}

bool relativeToRoot(const std::string& path, const std::string& root, std::string& relative) {
    const size_t rootEnd = endWithoutSeparators(root);
    if (root.empty() || path.size() < rootEnd) return false;
    if (!samePathText(path.substr(0, rootEnd), root.substr(0, rootEnd))) return false;
    // The match must end at a whole component: "/a/bc" begins with "/a/b" but is not under it. For
    // the root "/" rootEnd is 0, so the path must itself begin with a separator.
    if (path.size() > rootEnd && !isSeparator(path[rootEnd])) return false;
    size_t start = rootEnd;
    while (start < path.size() && isSeparator(path[start])) ++start;
    relative = path.substr(start);
    return true;
}

