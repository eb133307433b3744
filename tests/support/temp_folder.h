#pragma once

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away. Test helper.

#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string &relative) const { return path_ + "/" + relative; }

    // Writes `bytes` to path() + "/" + relative (folders above it must exist).
    void write(const std::string &relative, const std::string &bytes) const;
    // Makes path() + "/" + relative and the folders above it.
    void makeFolder(const std::string &relative) const;
    // The whole content of a file ("" when it cannot be read).
    static std::string read(const std::string &path);

private:
    std::string path_;
};
