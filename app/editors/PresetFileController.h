// The File Handling editor's controller.
#pragma once

#include <string>

class FVPreset;

class PresetFileController {
public:
    // ---- Summaries of a File Handling preset ---------------------------------
    // What the main window shows of the File Handling settings. Each reads the
    // preset's current set; a preset without a set reads as all defaults.

    // The newest "ExtensionsMRU" value; "EXCLUDE: [none]" when there is none.
    static std::string FilterDisplay(const FVPreset &file);
    // Whether and how the DNG converter runs.
    static std::string DNGDisplay(const FVPreset &file);
    // "verify", "merge XMPs", "extract": those switched on, joined by ", ".
    static std::string JPEGDisplay(const FVPreset &file);
    // The short status of the current GPS data.
    static std::string GPSDisplay(const FVPreset &file);
    // "ViewerApp" (default "[none]").
    static std::string ViewerDisplay(const FVPreset &file);
};
