// The macro expander: arbitrary bytes as a template, and as the value of a
// quick field that templates reach, in plain and XML mode. Expansion always
// ends, text without macros comes back unchanged, and in XML mode a value
// never brings a bare "&", "<" or ">" or a control character into the
// document: its only markup is the list item tags.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "share/FVP/macro/macro.h"

namespace {

class FuzzEnvironment : public MacroEnvironment {
 public:
  std::string value;
  bool hasMaster() override { return true; }
  std::vector<std::optional<std::string>> masterValues(const std::string& name) override {
    if (name == "qf_v" || name == "Vocabulary") return {value};
    return {};
  }
  bool metadataValue(const std::string&, std::string& out) override {
    out = "a & b; c";
    return true;
  }
  bool dataForKey(const std::string& key, std::string& out) override {
    if (key != "notes") return false;
    out = value;
    return true;
  }
  bool catalogValue(const std::string&, std::string&) override { return false; }
  void logLine(const std::string&) override {}
};

bool entityAt(const std::string& s, size_t i) {
  for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    if (s.compare(i, std::strlen(e), e) == 0) return true;
  }
  return false;
}

size_t itemTagAt(const std::string& s, size_t i) {
  for (const char* t : {"<rdf:li>", "</rdf:li>"}) {
    if (s.compare(i, std::strlen(t), t) == 0) return std::strlen(t);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<FuzzEnvironment> env = [] {
    auto e = std::make_shared<FuzzEnvironment>();
    macroSetEnvironment(e);
    return e;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  env->value = text;
  macroResetState();

  MacroInput in;
  in.filename = "IMG_0001";
  in.datetime = "20240101_120000";
  if (macroExpand(text, in).empty() != text.empty() && text.find("{@") == std::string::npos) {
    __builtin_trap();
  }
  if (text.find("{@") == std::string::npos && macroExpand(text, in) != text) __builtin_trap();

  in.xml = true;
  const std::string out = macroExpand("{@qf.v}", in);
  for (size_t i = 0; i < out.size(); ++i) {
    if (const size_t tag = itemTagAt(out, i)) {
      i += tag - 1;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') __builtin_trap();
    if (c == '&' && !entityAt(out, i)) __builtin_trap();
    if (c == '<' || c == '>') __builtin_trap();
  }
  macroExpand(text, in);
  return 0;
}
