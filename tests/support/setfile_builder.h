#pragma once

// Builds property-set files for tests, line by line, the way a user editing
// one by hand or an older save would have left it.
//
//     SetFileBuilder()
//         .header()                 // "Version\t1" and a "Date\t..." line
//         .line("PrimaryFolder", "/pics")
//         .writeTo(root, "Preset_Destination", "Travel");

#include <string>
#include <vector>

class SetFileBuilder {
public:
    // The two header lines a saved set begins with.
    SetFileBuilder &header(const std::string &date = "Tue Dec 15 04:47:51 2026");
    // One "name TAB value" line.
    SetFileBuilder &line(const std::string &name, const std::string &value);
    // Any text as one line (no TAB added); for malformed files.
    SetFileBuilder &raw(const std::string &text);
    // The file's bytes: every line ended by LF.
    std::string text() const;
    // Writes root/category/setname, making the category folder; returns the path.
    std::string writeTo(const std::string &root, const std::string &category, const std::string &setname) const;

private:
    std::vector<std::string> lines_;
};

// The lines of a set file as written, without the "Date" line (its text is
// the time of the save).
std::vector<std::string> setFileLinesWithoutDate(const std::string &path);
