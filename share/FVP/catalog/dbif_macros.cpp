// The {@table.column} macros and their help text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "share/FVP/catalog/dbif_internal.h"
#include "share/util/proper.h"

namespace dbif {
namespace {

// Turns a "table.column" name into the text of one catalog cell, and lists the names that can be
// used this way. The lookup splits the name, checks both parts, finds the table's description and
// selects the column from the row whose key matches. When the caller gives no key, a callback
// reads the last-used one from the property set passed through as context.
constexpr size_t kMaxPartLength = 49;

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The column part is placed into the statement as an identifier, so it may
// hold only letters, digits and "_".
bool isColumnPart(const std::string& column) {
  if (column.empty() || column.size() > kMaxPartLength) return false;
  for (char c : column) {
    if (!isNameChar(c)) return false;
  }
  return true;
}

}  // namespace

// False means a malformed name or an unknown table, and `out` is then left untouched.
bool lookUpMacro(const char* name, char* out, int size, const char* key,
                 std::string (*keyFor)(const std::string& tablePart, void* context),
                 void* context) {
  if (!name || !out || size <= 0) return false;
  // The split is at the first dot, so "a.b.c" gives the column part "b.c", which isColumnPart
  // rejects for its dot.
  const char* dot = std::strchr(name, '.');
  if (!dot) return false;
  std::string tablePart(name, static_cast<size_t>(dot - name));
  std::string columnPart(dot + 1);
  if (tablePart.empty() || tablePart.size() > kMaxPartLength || !isColumnPart(columnPart)) {
    return false;
  }

  CatalogLock lock(catalogMutex());
  // Declared outside the `if` because `key` may point into it until the statement is formatted.
  std::string lastKey;
  if (!key) {
    lastKey = keyFor ? keyFor(tablePart, context) : std::string("???");
    key = lastKey.c_str();
  }
  const TableSpec* spec = DbFindTable(tablePart.c_str());
  if (!spec) return false;
  // %s inserts text unescaped, so the column must have passed isColumnPart; the key is data and
  // goes through %Q.
  SqlText sql = sqlFormat("select %s from %s where %s = %Q", columnPart.c_str(), spec->table,
                          spec->columns[0].column, key);
  // A failed query still returns true, with an empty text.
  if (!sql || !getSingleValueString(sql.get(), out, size, false, true)) out[0] = '\0';
  return true;
}

}  // namespace dbif

using namespace dbif;

namespace {

// The key last chosen for a table, as the Master preset keeps it. An id
// stored as a number is read as its decimal text.
std::string lastUsedKey(const std::string& tablePart, void* context) {
  const PROPSET* master = static_cast<const PROPSET*>(context);
  std::string property = "LastDB_" + tablePart;
  // A null text means the property is read as a number instead.
  if (const char* text = PropGetStr(master, property.c_str(), 0, "???")) return text;
  return std::to_string(PropGetInt(master, property.c_str(), 0, 0));
}

}  // namespace

bool DBGetDataForKey(PROPSET* master, const char* name, char* out, int size, const char* key) {
  return lookUpMacro(name, out, size, key, lastUsedKey, master);
}

char* DBGetMacroSample() {
  static const char* const order[] = {"card",        "client",    "ingestion",
                                      "project",     "IPTCcontact", "IPTCcontent",
                                      "IPTCimage",   "IPTCstatus", "UserData"};
  CatalogLock lock(catalogMutex());
  std::string text;
  for (const char* name : order) {
    const TableSpec* spec = DbFindTable(name);
    if (!spec) continue;
    text += spec->table;
    text += "\n";
    for (int i = 0; i < spec->numColumns; ++i) {
      const ColumnSpec& column = spec->columns[i];
      if (!column.macro) continue;
      std::string macro = std::string(spec->table) + "." + column.column;
      text += "\t" + macro + ": {@" + macro + "}\n";
    }
    text += "\n";
  }
  // The caller owns the text and releases it with free().
  return strdup(text.c_str());
}
