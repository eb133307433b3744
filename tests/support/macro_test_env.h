// Test doubles for the macro engine's outside world: presets held in maps, and
// an image reader that reads "Name=value" lines from the file itself, so a
// test can change an image on disk and see whether the engine notices.
#pragma once

#include <strings.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share/FVP/macro/macro.h"
#include "share/FVP/macro/macro_env.h"

struct Caseless {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

class FakeMacroEnvironment : public MacroEnvironment {
 public:
  using Values = std::vector<std::optional<std::string>>;

  bool master = true;
  std::map<std::string, Values, Caseless> masterProps;
  bool metadataAvailable = true;
  std::map<std::string, std::string, Caseless> photographer, content, rights;
  std::map<std::string, std::string> shellData{{"prefix", "IMG"}, {"notes", "shoot notes"}};
  std::map<std::string, std::string> catalog;
  std::vector<std::string> logged;

  void set(const std::string& name, const std::string& value) { masterProps[name] = {value}; }

  bool hasMaster() override { return master; }
  Values masterValues(const std::string& name) override {
    auto it = masterProps.find(name);
    return it == masterProps.end() ? Values{} : it->second;
  }
  bool metadataValue(const std::string& field, std::string& out) override {
    if (!metadataAvailable) return false;
    out.clear();
    for (auto* set : {&photographer, &content, &rights}) {
      auto it = set->find(field);
      if (it != set->end()) {
        out = it->second;
        break;
      }
    }
    return true;
  }
  bool dataForKey(const std::string& key, std::string& out) override {
    auto it = shellData.find(key);
    if (it == shellData.end()) return false;
    out = it->second;
    return true;
  }
  bool catalogValue(const std::string& name, std::string& out) override {
    auto it = catalog.find(name);
    if (it == catalog.end()) return false;
    out = it->second;
    return true;
  }
  void logLine(const std::string& line) override { logged.push_back(line); }
};

// Reads "Name=value" lines; a file whose first line is "unreadable" fails.
class LineFileFieldReader : public ImageFieldReader {
 public:
  int collects = 0;

  bool collect(const std::string& path, std::vector<ImageField>& fields,
               std::string& error) override {
    ++collects;
    std::ifstream in(path);
    std::string line;
    if (!in || (std::getline(in, line) && line == "unreadable")) {
      error = "Not an image file";
      return false;
    }
    in.clear();
    in.seekg(0);
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) fields.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    return true;
  }
};

// Installs a fresh environment and reader for one test, with TZ fixed to UTC,
// and leaves the engine without them afterwards.
struct MacroFixtureScope {
  std::shared_ptr<FakeMacroEnvironment> env = std::make_shared<FakeMacroEnvironment>();
  std::shared_ptr<LineFileFieldReader> reader = std::make_shared<LineFileFieldReader>();
  MacroFixtureScope();
  ~MacroFixtureScope();
};
