// Paths of the same folder under the different roots of a run (backup,
// primary, post-conversion): "/" and "\" are both separators, and a root
// may or may not end with one.
#pragma once

#include <string>

// True when the texts are equal with "/" and "\" comparing equal.
bool samePathText(const std::string& a, const std::string& b);

// `relative` under `root`, joined by exactly one "/" whatever separators the
// root ends with or the relative part begins with.
std::string joinUnderRoot(const std::string& root, const std::string& relative);

// The part of `path` after `root` (without its leading separators), when
// `path` is `root` or lies under it at a component boundary.
bool relativeToRoot(const std::string& path, const std::string& root, std::string& relative);
