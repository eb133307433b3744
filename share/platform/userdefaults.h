#pragma once

// The per-user settings store: a "key=value" text file, one setting a line,
// rewritten as a whole through a temporary file and rename() on every change,
// so a crash never leaves a half-written file. Backslash, line feed, carriage
// return (and "=" in keys) are written as \\, \n, \r and \= .
// Every member is thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>

class UserDefaults {
public:
    // Loads the file at `path` (a missing file is an empty store). The folder is
    // created on the first change. False with a message when the file exists
    // but cannot be read; changes are then kept in memory only, so the file
    // is never replaced by a store that lacks its settings. A damaged file
    // (cut short, binary bytes, lines that hold no setting) opens with the
    // settings that can be read, true and the damage in `message`.
    bool open(const std::string &path, std::string *message = nullptr);

    std::optional<std::string> get(const std::string &key) const;

    // Stores the value and rewrites the file; false with a message when the file
    // cannot be written (the value is kept in memory).
    bool set(const std::string &key, const std::string &value, std::string *message = nullptr);

    // Removes the key and rewrites the file; an absent key writes nothing.
    bool remove(const std::string &key, std::string *message = nullptr);

    std::string path() const;

private:
    bool saveLocked(std::string *message) const;

    mutable std::mutex lock_;
    std::string path_;
    bool unreadable_ = false;  // the file exists but could not be read
    std::map<std::string, std::string> values_;
};

// The process-wide store, opened on the user's defaults file the first time
// it is asked for.
UserDefaults &processUserDefaults();

// For tests: reopens the process-wide store on another file.
void reopenProcessUserDefaults(const std::string &path);
