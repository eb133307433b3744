#pragma once

// A growable array of owned texts. Every text handed out by `at`, `add` or
// `addIfNeeded` lives in its own heap block that never moves while the array
// grows, so callers may keep the pointer until the text is truncated away,
// the array is reset, or the array is destroyed.
//
// No lock: one thread uses an array at a time unless its owner guards it.
class StringArray {
public:
    StringArray() = default;
    ~StringArray();
    StringArray(const StringArray &) = delete;
    StringArray &operator=(const StringArray &) = delete;

    // Appends a copy of `text` (null counts as ""). False when memory runs out.
    bool add(const char *text);

    // Interns `text`: when an equal text (strcmp) is held, `*stored` receives
    // that copy and nothing is added; otherwise a copy is added. `stored` may
    // be null. False only when memory runs out.
    bool addIfNeeded(const char *text, const char **stored = nullptr);

    // Appends every folder below `folder`, depth first, each before its own
    // subfolders; symbolic links, files and ".Trashes" folders are skipped.
    // Unreadable folders are reported in the log file and give false.
    bool addTree(const char *folder);

    // Drops the texts from index n on (0 <= n < count); any other n does nothing.
    void truncate(int n);

    // Empties the array and keeps its buffers for reuse by `add`.
    void reset();

    // Sorts the texts without regard to case.
    void sort();

    // The text at `index`, or null when out of range.
    const char *at(int index) const;

    int size() const { return count; }

    // Fields kept public for code that walks the array directly.
    char **items = nullptr;  // slots up to `capacity`; those past `count` may hold spare buffers
    int count = 0;           // texts in use
    int capacity = 0;        // slots allocated

private:
    bool makeRoom();
    bool addPathsBelow(const char *folder);
};
