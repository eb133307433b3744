// CSV export of the database window's current table.
#include <cstdio>
#include <string>

#include "share/FVP/catalog/dbif_internal.h"

using namespace dbif;

namespace {

// A cell between double quotes, each double quote inside doubled, so a
// spreadsheet reads quotes and commas back unchanged.
std::string quoted(const char* text) {
  std::string cell = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"') cell += '"';
    cell += *p;
  }
  cell += '"';
  return cell;
}

std::string csvText(const TableSpec* spec) {
  if (!spec) return "\n";
  std::string text;
  for (int c = 0; c < spec->numColumns; ++c) {
    if (c > 0) text += ", ";
    text += quoted(spec->columns[c].label);
  }
  text += "\n";
  for (int r = 0; r < spec->numRows; ++r) {
    for (int c = 0; c < spec->numColumns; ++c) {
      if (c > 0) text += ", ";
      text += quoted(cellText(*spec, r, c));
    }
    text += "\n";
  }
  return text;
}

}  // namespace

bool DbExportCurrent(const char* path, const char** message) {
  CatalogLock lock(catalogMutex());
  std::string text = csvText(state().currentTable);
  std::FILE* file = path ? std::fopen(path, "w") : nullptr;
  if (!file) {
    if (message) *message = "Can't open file for writing";
    return false;
  }
  // A full disc shows up at the write or only when the buffer is flushed at
  // the close; either must fail the export.
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    if (message) *message = "Can't write file";
    return false;
  }
  return true;
}
