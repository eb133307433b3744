// TV_IFD: one TIFF Image File Directory, its entries and values, and the
// directories it leads to (the next one of the chain, Exif, GPS, SubIFDs).
// Outside input throughout: every count, offset and length is checked in
// 64-bit arithmetic against the file before it is used or allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "share/imagefile/imagefields.h"
#include "share/imagefile/tagnames.h"
#include "share/imagefile/xfile.h"

class TV_Header;

class TV_IFD {
public:
    TV_IFD(X_FILE* file, const char*& errmsg, TV_Header& header);
    virtual ~TV_IFD();
    TV_IFD(const TV_IFD&) = delete;
    TV_IFD& operator=(const TV_IFD&) = delete;

    // Reads this directory's entries only, with every flag off.
    virtual bool read(int64_t offset);
    // Reads this directory with the listing, then the directories it leads to.
    virtual bool readAll(int64_t offset, const char* label, bool quick, bool collect, bool skipMakerNote);

    // Reads, shows, collects and interprets the entry at the current position.
    bool doEntry(int& tag, bool quick, bool collect, bool isGPS, bool skipMakerNote, int loc);
    // Shows the values and returns the same text.
    std::string displayValues(int tag, int type, uint32_t count, const unsigned char* bytes);
    // Shows a legacy IPTC block.
    void doLegacyIPTC(const unsigned char* bytes, uint64_t length);

    // Strip `i` of an uncompressed image: its size, and with a buffer its
    // bytes. 0 when there is no such strip or it cannot be read.
    unsigned long getStrip(int i, unsigned char* buffer);

    // Names for the listing; the result lasts until the next look-up.
    const char* tagDefinition(int tag, bool asNumber);
    const char* tagDefinitionGPS(int tag);
    static const char* tagDefinitionEXIF(int tag);

    static uint32_t typeSize(int type);
    static constexpr uint32_t kMaxValues = 5000000;
    static constexpr int kMaxSubIFDs = 10;

    X_FILE* file;
    const char*& errmsg;
    TV_Header& header;

    std::unique_ptr<TV_IFD> next;
    bool isDNG = false;
    std::string originalRawFileName;   // the raw a DNG was converted from, when it names one
    std::unique_ptr<TV_IFD> exifIFD;
    std::unique_ptr<TV_IFD> gpsIFD;
    int numSubIFDs = 0;
    struct SubIFD {
        int64_t offset = 0;
        std::unique_ptr<TV_IFD> dir;
    } subIFD[kMaxSubIFDs];
    TagNameBuf nameBuf;

    int ImageWidth = -1;
    int ImageLength = -1;
    int BitsPerSample[3] = {0, 0, 0};
    int Compression = 1;
    int SamplesPerPixel = 1;
    int RowsPerStrip = 0x7FFFFFFF;
    int PhotometricInterpretation = 0;
    int64_t exifOffset = 0;
    int64_t gpsOffset = 0;
    std::unique_ptr<char[]> xmp;
    std::vector<unsigned char> makerNote;
    int makerNoteSize = 0;
    int64_t makerNoteBase = 0;
    int numStrips = 0;
    std::vector<uint32_t> stripOffsets;
    int64_t stripByteCount = 0;
    int64_t previewOffset = 0;
    int64_t previewSize = 0;
    int64_t ifdOffset = 0;
    int64_t ifdSize = 0;
    int64_t jpegOffset = 0;
    int64_t jpegLength = 0;

protected:
    // Seeks to base + offset and reads the entry count.
    bool seekToDirectory(int64_t offset, int& count);
    // Reads `length` bytes at base + offset and comes back to where it was.
    bool readValueAt(uint64_t offset, unsigned char* out, uint64_t length);
    // True when the directory at `offset` (its count, entries and next link)
    // lies inside the file; otherwise a WARNING line names the link.
    bool directoryFits(int64_t offset, const char* label);
    // Reads a directory this one leads to; a link outside the file or back to
    // a directory already read is shown and not followed.
    bool readChild(std::unique_ptr<TV_IFD>& child, int64_t offset, const char* label, bool quick, bool collect,
                   bool skipMakerNote);
    bool interpret(int tag, int type, uint32_t count, const unsigned char* bytes, uint64_t total, bool single,
                   uint32_t singleValue, uint32_t valueOffset, bool quick, bool skipMakerNote);
    // False only when the note passes the file's read budget.
    bool decodeMakerNote(const unsigned char* bytes, uint64_t total, uint32_t valueOffset, int type, int val);
    // Bytes of a value of `total` bytes that interpreting `tag` uses.
    static uint64_t valueBytesUsed(int tag, uint64_t total, bool quick, bool skipMakerNote);

private:
    uint32_t get16(const unsigned char* p) const;
    uint32_t get32(const unsigned char* p) const;
};

