// TV_Header: what one opened image file yields: byte order, where its TIFF
// structure lies, the first directory (which owns every other one), the
// summary fields and the collected fields. It also holds the reader's
// per-file scratch state, so two readers never share any.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "share/imagefile/imagefields.h"
#include "share/imagefile/xfile.h"

class TV_IFD;

// What reading one file has cost so far: the bytes the walk's reads charged
// where they took bytes from the file (window and cache fills, direct reads,
// the bytes handed out of the window, the maker-note listing made from them;
// see X_READ_COST) and the bytes the reader keeps for the file's life (strip
// offsets, XMP packets, maker-note copies, collected field texts).
struct TV_ReadCost {
    uint64_t bytesRead = 0;
    uint64_t bytesKept = 0;
};

class TV_Header {
public:
    TV_Header(X_FILE* file, const char*& errmsg, TV_Listing& listing, TV_KeyValFn keyval);
    ~TV_Header();
    TV_Header(const TV_Header&) = delete;
    TV_Header& operator=(const TV_Header&) = delete;

    // Recognises the format from the file's first bytes and reads the
    // structure (the whole tree with `all`, else the first directory's
    // entries only).
    bool read(bool all, bool quick, bool collect, bool skipMakerNote);

    // Grows the scratch buffer to `size` bytes, copies `data` in when given,
    // and returns it; none with "Out of memory" when it cannot be had. The
    // contents last only until the next call.
    unsigned char* copyToTmp(const void* data, size_t size);

    // Shows a piece of the listing.
    void show(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Directory bookkeeping for the walk: true the first time a directory
    // position is seen and while the per-file limit is not reached.
    enum class Visit { First, Again, TooMany };
    Visit visitDirectory(int64_t position);
    // Directories read from one file at most; deeper chains are cut off.
    static constexpr int kMaxDirectories = 100;

    // Per-file budgets. A file's counts, lengths and offsets can claim far
    // more than the file holds (entries whose values all span the whole
    // file, directories that overlap one table, heaps that name one text
    // thousands of times); what the walk reads and keeps is bounded by the
    // file itself: kBudgetFactor times its size plus kBudgetConstant, for
    // reads and for what is kept alike. The read budget is the file's own,
    // kept where the file layer reads (X_FILE), so every read of the walk is
    // charged whatever path makes it; a new walk starts it again. A sound
    // file reads each directory and value about once, well under its size.
    static constexpr uint64_t kBudgetFactor = kReadBudgetFactor;
    static constexpr uint64_t kBudgetConstant = kReadBudgetConstant;
    // Set as the error text when a budget stops the walk.
    static constexpr const char* kLimitReached = "Read limit reached - file may be damaged";

    TV_ReadCost cost() const;
    uint64_t readBudget() const;
    uint64_t keptBudget() const;
    // Bytes the walk may still read before the read budget is spent.
    uint64_t readLeft() const;
    // Whether `bytes` more can be read within the read budget; false when
    // they cannot: the caller then reads nothing and stops the walk
    // (stopAtLimit). The file layer counts the bytes when they are read.
    bool fitsReadBudget(uint64_t bytes);
    // Counts bytes about to be kept. False, with nothing counted, when they
    // would pass the budget: the caller keeps nothing and stops the walk.
    bool chargeKept(uint64_t bytes);
    // True once either budget is spent (or the file layer refused a read);
    // the walk then stops where it is.
    bool limitReached() const;
    // Ends the walk at a spent budget: one WARNING line in the listing, the
    // error text kLimitReached, and false.
    bool stopAtLimit();

    X_FILE* file;
    const char*& errmsg;
    bool bigEndian = false;
    std::unique_ptr<TV_IFD> firstIFD;
    std::vector<unsigned char> scratch;
    TV_Listing& listing;
    TV_KeyValFn keyval;
    bool isJPEG = false;
    int64_t base = 0;
    // Size of the whole file; every offset read from it is checked against this.
    int64_t fileSize = INT64_MAX;

    char DateTimeDigitized[100] = {};
    char SubSecTimeDigitized[20] = {};
    char DateTime[100] = {};
    char Make[25] = {};
    char Model[25] = {};
    char ImageDescription[1000] = {};
    int Orientation = 1;

    std::unique_ptr<TV_FieldList> fields;
    long previewOffset = 0;
    long previewLength = 0;
    bool collectAll = false;

private:
    bool readJFIF(unsigned char* head, bool collect, bool* done);
    bool readExifFirst(unsigned char* head);
    bool readMRW(unsigned char* head);
    bool readX3F(bool all, bool quick, bool collect, bool skipMakerNote);
    bool readStructure(bool all, bool quick, bool collect, bool skipMakerNote);
    bool readFirstDirectory(std::unique_ptr<TV_IFD> dir, int64_t offset, bool all, bool quick, bool collect,
                            bool skipMakerNote);
    bool readExact(void* buffer, size_t count, const char* failure);

    std::set<int64_t> visited_;
    uint64_t bytesKept_ = 0;
    bool overBudget_ = false;
    bool limitShown_ = false;
};

// Seams for the directory formats read by their own modules (Canon CRW
// heaps, Sigma X3F directories). The readers of those modules are installed
// from the start; with none installed such a file is reported as not
// readable.
using TV_DirectoryFactory = std::unique_ptr<TV_IFD> (*)(X_FILE* file, const char*& errmsg, TV_Header& header);
void TV_setCRWDirectoryFactory(TV_DirectoryFactory factory);
void TV_setX3FDirectoryFactory(TV_DirectoryFactory factory);
