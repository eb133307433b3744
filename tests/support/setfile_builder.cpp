/*
 * Collects finished lines in call order and joins them only when the text is asked for, so a
 * builder can be written out several times or extended in between.
 */
#include "tests/support/setfile_builder.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

SetFileBuilder &SetFileBuilder::header(const std::string &date) {
    lines_.push_back("Version\t1");
    lines_.push_back("Date\t" + date);
    return *this;
}

SetFileBuilder &SetFileBuilder::line(const std::string &name, const std::string &value) {
    lines_.push_back(name + "\t" + value);
    return *this;
}

SetFileBuilder &SetFileBuilder::raw(const std::string &text) {
    lines_.push_back(text);
    return *this;
}

std::string SetFileBuilder::text() const {
    std::string bytes;
    for (const std::string &l : lines_) bytes += l + "\n";
    return bytes;
}

std::string SetFileBuilder::writeTo(const std::string &root, const std::string &category,
                                    const std::string &setname) const {
    const std::string folder = root + "/" + category;
    // The mkdir results are ignored because the folders may already exist. The folder above root
    // must exist.
    mkdir(root.c_str(), 0777);
    mkdir(folder.c_str(), 0777);
    const std::string path = folder + "/" + setname;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text();
    // A failed open also sets the fail state, so this check covers a folder that could not be
    // made.
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::vector<std::string> setFileLinesWithoutDate(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        // Only a line starting with "Date" and a TAB is dropped; "DateFormat\tx" stays.
        if (l.rfind("Date\t", 0) == 0) continue;
        lines.push_back(l);
    }
    return lines;
}
