#include "app/editors/PresetFileController.h"

#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/util/proper.h"

namespace {

std::string textOf(const FVPreset &preset, const char *key, const char *dflt) {
    const char *value = ::PropGetStr(preset.propSet(), key, 0, dflt);
    return value != nullptr ? value : dflt;
}

bool isOn(const FVPreset &preset, const char *key, int dflt) {
    return ::PropGetInt(preset.propSet(), key, 0, dflt) != 0;
}

std::string previewDescription(const std::string &preview) {
    if (preview.size() <= 2) return "";
    switch (preview[2]) {
    case '0': return "no JPEG preview";
    case '1': return "medium-size JPEG preview";
    case '2': return "full-size JPEG preview";
    default: return "[unknown preview option]";
    }
}

}  // namespace

// ---- Summaries of a File Handling preset -------------------------------------

std::string PresetFileController::FilterDisplay(const FVPreset &file) {
    return textOf(file, "ExtensionsMRU", "EXCLUDE: [none]");
}

std::string PresetFileController::DNGDisplay(const FVPreset &file) {
    if (!isOn(file, "KeepRaw", 0)) return "Do not run DNG Converter";
    std::string text = "Run DNG Converter, ";
    if (isOn(file, "VerifyOnly", 0)) {
        text += " verify only";
    } else {
        text += previewDescription(textOf(file, "Preview", "-p0"));
        if (isOn(file, "Embed", 0)) text += ", embed raw";
    }
    return text;
}

std::string PresetFileController::JPEGDisplay(const FVPreset &file) {
    std::string text;
    auto add = [&](const char *key, const char *word) {
        if (!isOn(file, key, 0)) return;
        if (!text.empty()) text += ", ";
        text += word;
    };
    add("WantJPEGVerify", "verify");
    add("XMPtoJPG", "merge XMPs");
    add("ExtractJPG", "extract");
    return text;
}

std::string PresetFileController::GPSDisplay(const FVPreset &) { return GPXstatus(true); }

std::string PresetFileController::ViewerDisplay(const FVPreset &file) { return textOf(file, "ViewerApp", "[none]"); }
