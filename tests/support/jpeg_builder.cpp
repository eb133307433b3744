/*
 * Compresses small synthetic pictures with libjpeg, then derives special files by editing the
 * finished bytes. buildJpeg makes the base picture with optional Exif and XMP; findMarker locates
 * a segment in it, and the helpers cut, overwrite or insert at that position, throwing when the
 * place they need is absent. phoneJpeg chains these steps: it builds a gain map and an extended
 * packet, fills their length and hash into the main packet, and joins the pictures through
 * multiPictureJpeg. Noise comes from a seeded generator, so equal options give equal pictures.
 */
#include "tests/support/jpeg_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>

#include "tests/support/md5.h"

namespace fvtest {
namespace {

constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/"; // written with its NUL
// A segment's 16-bit length counts its own two bytes, so 65535 - 2 are left for the payload.
constexpr std::size_t kMaxSegmentPayload = 65533;

// libjpeg's default error exit ends the process; a fixture builder throws
// instead so a bad option fails one test.
extern "C" void throwingErrorExit(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    throw std::runtime_error(message);
}

struct CompressGuard {
    // The braces zero the struct, so the destructor can run even when jpeg_create_compress was not
    // reached: jpeg_destroy_compress does nothing without a memory manager.
    jpeg_compress_struct cinfo{};
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    ~CompressGuard() {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

// Deterministic noise over a gradient: enough detail that the scan data is
// long and every part of it matters.
uint8_t sample(uint32_t &state, int x, int y) {
    // One step of a linear congruential generator; unsigned overflow wraps modulo 2^32 by
    // definition, so the sequence is the same on each platform. The caller keeps the state from
    // sample to sample.
    state = state * 1664525u + 1013904223u;
    // The top six bits serve as noise from 0 to 63, since the low bits of such a generator repeat
    // quickly. The sum wraps at 256: x = 40, y = 10 and noise 0 give 280 + 50 = 330, stored as 74.
    return static_cast<uint8_t>((x * 7 + y * 5 + static_cast<int>(state >> 26)) & 0xFF);
}

// Returns the position of the marker's 0xFF byte. Zero can mean "not found" because the search
// starts at 2, behind SOI.
std::size_t findMarker(const Bytes &jpeg, uint8_t marker) {
    // Walk the segments after SOI until the wanted marker or the scan data.
    std::size_t pos = 2;
    // Four bytes must remain, the marker and its length, before they are read.
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF)
            return 0;
        uint8_t kind = jpeg[pos + 1];
        // Compared before the scan check below, so that 0xDA itself can be looked for. Other
        // markers are found just up to the first scan header, as entropy-coded data has no segment
        // lengths to step by.
        if (kind == marker)
            return pos;
        std::size_t length = (std::size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        if (kind == 0xDA)
            return 0;
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // is followed by one at 20.
        pos += 2 + length;
    }
    return 0;
}

} // namespace

Bytes buildJpeg(const JpegOptions &options) {
    CompressGuard guard;
    jpeg_error_mgr err;
    guard.cinfo.err = jpeg_std_error(&err);
    // Has to come after jpeg_std_error, which fills in the whole table, and before
    // jpeg_create_compress, which may already report an error.
    err.error_exit = throwingErrorExit;
    jpeg_create_compress(&guard.cinfo);
    jpeg_mem_dest(&guard.cinfo, &guard.out, &guard.outSize);

    const int components = options.cmyk ? 4 : options.grayscale ? 1 : 3;
    guard.cinfo.image_width = static_cast<JDIMENSION>(options.width);
    guard.cinfo.image_height = static_cast<JDIMENSION>(options.height);
    guard.cinfo.input_components = components;
    guard.cinfo.in_color_space = options.cmyk ? JCS_CMYK : options.grayscale ? JCS_GRAYSCALE : JCS_RGB;
    // Defaults depend on in_color_space and overwrite the coding parameters, so the colour space
    // is set before this call and the options below after it.
    jpeg_set_defaults(&guard.cinfo);
    jpeg_set_quality(&guard.cinfo, options.quality, TRUE);
    // The defaults give luma 2x2 sampling and both chroma components 1x1; lowering luma to 1x1
    // makes the three equal, which is 4:4:4.
    if (options.fullChroma && components == 3)
        guard.cinfo.comp_info[0].h_samp_factor = guard.cinfo.comp_info[0].v_samp_factor = 1;
    if (options.progressive)
        jpeg_simple_progression(&guard.cinfo);
    std::vector<jpeg_scan_info> scans;
    // A scan script of its own, replacing the one from jpeg_simple_progression. It names component
    // 0 alone, hence the demand for one component; with colour the option has no effect.
    if (options.refinedBits > 0 && components == 1) {
        const int bits = options.refinedBits;
        // Coefficient k gets a first scan that leaves out its lowest bits, then one scan per bit
        // to add them. With refinedBits 2 that is shift 2, then 2 to 1, then 1 to 0: three scans
        // for each of 64 coefficients, 192 in all. DC (k = 0) stays in scans apart from AC, as
        // progressive mode demands.
        for (int k = 0; k <= 63; ++k) {
            scans.push_back({1, {0}, k, k, 0, bits});
            for (int al = bits - 1; al >= 0; --al)
                scans.push_back({1, {0}, k, k, al + 1, al});
        }
        // libjpeg keeps this pointer and reads the script while compressing, so the vector is
        // filled before data() is taken and lives until the function ends.
        guard.cinfo.scan_info = scans.data();
        guard.cinfo.num_scans = static_cast<int>(scans.size());
    }
    guard.cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
    guard.cinfo.optimize_coding = options.optimizeCoding ? TRUE : FALSE;
    guard.cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;

    // Writes SOI and the JFIF header if wanted. Extra markers are allowed from here until the
    // first scanline, which is why the Exif and XMP segments go out next, ahead of the tables.
    jpeg_start_compress(&guard.cinfo, TRUE);
    if (!options.exifTiff.empty()) {
        // These six bytes precede the TIFF header. Without JFIF it therefore starts at 2 (SOI) + 2
        // (marker) + 2 (length) + 6 = 12.
        Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
        payload.insert(payload.end(), options.exifTiff.begin(), options.exifTiff.end());
        if (payload.size() > kMaxSegmentPayload)
            throw std::length_error("Exif segment too long");
        jpeg_write_marker(&guard.cinfo, JPEG_APP0 + 1, payload.data(), static_cast<unsigned>(payload.size()));
    }
    if (!options.xmp.empty()) {
        // sizeof counts the terminating NUL, which belongs to the signature: 29 bytes, leaving
        // 65504 for the packet.
        Bytes payload(kXmpSignature, kXmpSignature + sizeof kXmpSignature);
        payload.insert(payload.end(), options.xmp.begin(), options.xmp.end());
        if (payload.size() > kMaxSegmentPayload)
            throw std::length_error("XMP segment too long");
        jpeg_write_marker(&guard.cinfo, JPEG_APP0 + 1, payload.data(), static_cast<unsigned>(payload.size()));
    }

    // One state runs through the picture, row by row and component by component, so changing the
    // size or component count changes the noise as well as the seed does.
    uint32_t state = options.seed;
    std::vector<JSAMPLE> row(static_cast<std::size_t>(options.width) * components);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (guard.cinfo.next_scanline < guard.cinfo.image_height) {
        int y = static_cast<int>(guard.cinfo.next_scanline);
        for (int x = 0; x < options.width; ++x)
            for (int c = 0; c < components; ++c)
                row[static_cast<std::size_t>(x * components + c)] = options.flat ? 128 : sample(state, x + c * 3, y);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&guard.cinfo, rows, 1);
    }
    // Flushes the remaining data and EOI; the memory destination sets the final pointer and size
    // here, so they are read just after it.
    jpeg_finish_compress(&guard.cinfo);
    return Bytes(guard.out, guard.out + guard.outSize);
}

std::size_t scanDataOffset(const Bytes &jpeg) {
    std::size_t sos = findMarker(jpeg, 0xDA);
    if (sos == 0)
        return 0;
    std::size_t length = (std::size_t(jpeg[sos + 2]) << 8) | jpeg[sos + 3];
    // The scan header's length varies with the components: 8 for one, so data starts at sos + 10,
    // and 12 for three, so at sos + 14.
    return sos + 2 + length;
}

Bytes truncatedInScan(const Bytes &jpeg, std::size_t bytesKept) {
    std::size_t start = scanDataOffset(jpeg);
    // The cut has to drop at least one byte; otherwise the result would be the whole file and the
    // test would check nothing. With scan data at 600 and 16 bytes kept, 616 bytes remain.
    if (start == 0 || start + bytesKept >= jpeg.size())
        throw std::invalid_argument("no scan data to cut");
    return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(start + bytesKept));
}

Bytes withBadHuffmanData(const Bytes &jpeg) {
    std::size_t start = scanDataOffset(jpeg);
    // The damage ends before start + 36, so forty bytes from start leave at least the last four
    // untouched, EOI among them.
    if (start == 0 || start + 40 > jpeg.size())
        throw std::invalid_argument("no scan data to damage");
    Bytes damaged = jpeg;
    // Keep the first few bytes so the damage lands inside the scan, and keep
    // the end so the file still ends with EOI.
    for (std::size_t i = start + 4; i + 1 < start + 36; i += 2) {
        // Inside a scan, FF 00 stands for the data byte FF, so a decoder sees no marker here. The
        // sixteen pairs written give it 128 one bits in a row.
        damaged[i] = 0xFF;
        damaged[i + 1] = 0x00;
    }
    return damaged;
}

Bytes withBytesBeforeMarker(const Bytes &jpeg, uint8_t marker, const Bytes &junk) {
    // The junk goes in as it is, with no check that it forms segments, so callers can use stray
    // bytes as well as the output of jpegSegment.
    std::size_t at = findMarker(jpeg, marker);
    if (at == 0)
        throw std::invalid_argument("marker not found");
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), junk.begin(), junk.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

Bytes jpegSegment(uint8_t marker, const Bytes &payload) {
    if (payload.size() > 0xFFFF - 2)
        throw std::length_error("segment too long");
    const std::size_t length = payload.size() + 2;
    // The length goes high byte first: a payload of 300 bytes gives 302, written as 01 2E.
    Bytes segment{0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    return segment;
}

Bytes withMetadataAt(const Bytes &jpeg, JpegMetadataPlace place) {
    switch (place) {
    case JpegMetadataPlace::XmpAfterFrame: {
        // The NUL is added as a string of its own, because a literal converted to std::string
        // would end at it.
        const std::string packet = "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') +
                                   "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                                   "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                                   "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                                   "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                                   "xmp:CreatorTool='COOLPIX P6000V1.1'/></rdf:RDF></x:xmpmeta>"
                                   "<?xpacket end='w'?>";
        // Right before the first scan header means behind the frame header and any tables that
        // stand between them.
        return withBytesBeforeMarker(jpeg, 0xDA, jpegSegment(0xE1, Bytes(packet.begin(), packet.end())));
    }
    case JpegMetadataPlace::IptcBetweenTables: {
        // "Photoshop 3.0", then one 8BIM resource 0x0404 (IPTC) holding the
        // record version and an object name.
        const std::string head = std::string("Photoshop 3.0") + '\0' + "8BIM" + std::string("\x04\x04\0\0", 4);
        // Two datasets, each 1C, record, number, a two-byte length and the value. Explicit lengths
        // keep the zero bytes, which would otherwise end the strings. Together they take 7 + 5 + 5
        // = 17 bytes.
        const std::string iptc = std::string("\x1C\x02\x00\x00\x02\x00\x04", 7) + std::string("\x1C\x02\x05\x00\x05", 5) + "alpes";
        Bytes payload(head.begin(), head.end());
        // The resource's size as four bytes, high byte first; 17 becomes 00 00 00 11.
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.push_back(static_cast<uint8_t>(iptc.size() >> shift));
        payload.insert(payload.end(), iptc.begin(), iptc.end());
        // A Photoshop resource is padded to an even length, while its size field still says 17.
        if (iptc.size() % 2 != 0)
            payload.push_back(0);
        // Needs a Huffman table segment ahead of the first scan; a file without one, such as an
        // arithmetic-coded picture, makes this throw.
        return withBytesBeforeMarker(jpeg, 0xC4, jpegSegment(0xED, payload));
    }
    case JpegMetadataPlace::BytePastEnd: {
        Bytes out = jpeg;
        out.push_back(0x00);
        return out;
    }
    }
    throw std::invalid_argument("unknown place");
}

Bytes multiPictureJpeg(const Bytes &first, const Bytes &between, const Bytes &second,
                       const MultiPictureOptions &options) {
    // "MPF\0", a TIFF header, one directory of one MPEntry entry (tag
    // 0xB002, UNDEFINED, two 16-byte entries at 26), then the entries: the
    // first picture at 0, the second at its offset from the TIFF header.
    constexpr std::size_t kSegmentLength = 2 + 4 + 8 + 2 + 12 + 4 + 32;
    // Searched in the unchanged first picture. The index is inserted at this same position further
    // down, so offsets worked out from it hold in the finished file.
    const std::size_t at = findMarker(first, 0xDB);
    if (at == 0)
        throw std::invalid_argument("no tables");
    // Offsets in the index count from its TIFF header, which lies behind the marker (2), the
    // length (2) and "MPF\0" (4).
    const std::size_t tiffAt = at + 8;
    // Where the second picture will start once the index, 2 marker bytes plus 64, and the extra
    // bytes are in place. For a first picture of 1000 bytes with its tables at 100 and nothing in
    // between: 1066, stored as 1066 - 108 = 958.
    const std::size_t secondAt = first.size() + 2 + kSegmentLength + options.afterIndex.size() + between.size();
    const bool big = options.bigEndian;
    // Appends the low bytes of value in the chosen order: 42 in two bytes is 00 2A big-endian and
    // 2A 00 little-endian. The segment's own length stays big-endian in either case.
    const auto put = [big](Bytes &out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    };
    Bytes payload{'M', 'P', 'F', 0};
    payload.insert(payload.end(), 2, big ? 'M' : 'I');
    put(payload, 42, 2);
    put(payload, 8, 4);
    put(payload, 1, 2);
    put(payload, 0xB002, 2);
    put(payload, 7, 2);
    put(payload, 32, 4);
    // The directory starts at 8 and takes 2 (count) + 12 (entry) + 4 (next directory), so the
    // entries start at 26.
    put(payload, 26, 4);
    put(payload, 0, 4);
    // A start of 0 also tells the first picture from the second, whose offset cannot be 0 since it
    // lies behind the whole first picture.
    for (const uint32_t start : {0u, static_cast<uint32_t>(secondAt - tiffAt)}) {
        put(payload, 0, 4);
        put(payload, static_cast<uint32_t>(start == 0 ? first.size() : second.size()), 4);
        put(payload, start, 4);
        put(payload, 0, 4);
    }
    Bytes inserted = jpegSegment(0xE2, payload);
    inserted.insert(inserted.end(), options.afterIndex.begin(), options.afterIndex.end());
    Bytes out = withBytesBeforeMarker(first, 0xDB, inserted);
    out.insert(out.end(), between.begin(), between.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

std::string phoneMainPacket() {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.0-jc003\">\n"
           "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "    <rdf:Description rdf:about=\"\"\n"
           "        xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"\n"
           "        xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"\n"
           "        xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
           "        xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
           "        xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "      hdrgm:Version=\"1.0\"\n"
           "      xmpNote:HasExtendedXMP=\"{GUID}\"\n"
           "      xmp:Rating=\"5\">\n"
           "      <Container:Directory>\n"
           "        <rdf:Seq>\n"
           "          <rdf:li rdf:parseType=\"Resource\">\n"
           "            <Container:Item Item:Mime=\"image/jpeg\" Item:Semantic=\"Primary\"/>\n"
           "          </rdf:li>\n"
           "          <rdf:li rdf:parseType=\"Resource\">\n"
           "            <Container:Item Item:Length=\"{LENGTH}\" Item:Mime=\"image/jpeg\" "
           "Item:Semantic=\"GainMap\"/>\n"
           "          </rdf:li>\n"
           "        </rdf:Seq>\n"
           "      </Container:Directory>\n"
           "    </rdf:Description>\n"
           "  </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, as that would match forever.
void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The Extended XMP's APP1 segments: each the signature, the GUID, the whole
// packet's length and this part's offset (big-endian), then the part.
Bytes extendedXmpSegments(const std::string &packet, const std::string &guid) {
    // Signature with NUL (35), a 32-character GUID and two 4-byte numbers add 75 bytes, so a full
    // part makes a payload of 65075, within the limit jpegSegment enforces.
    constexpr std::size_t kPart = 65000;
    Bytes out;
    // A packet of 90500 bytes gives two segments, at offsets 0 and 65000; substr shortens the last
    // part to 25500. An empty packet gives none.
    for (std::size_t at = 0; at < packet.size(); at += kPart) {
        std::string payload = std::string("http://ns.adobe.com/xmp/extension/") + '\0' + guid;
        for (const uint32_t value : {static_cast<uint32_t>(packet.size()), static_cast<uint32_t>(at)})
            for (int shift = 24; shift >= 0; shift -= 8)
                payload += static_cast<char>(value >> shift);
        payload += packet.substr(at, kPart);
        const Bytes segment = jpegSegment(0xE1, Bytes(payload.begin(), payload.end()));
        out.insert(out.end(), segment.begin(), segment.end());
    }
    return out;
}

} // namespace

// A photo sphere as a phone writes it: its GPano description as attributes
// beside a rating the sidecar replaces.
std::string photoSpherePacket() {
    // The crop figures agree with each other: 512 rows above the picture and 3072 in it leave 512
    // of the 4096 below. Keep that true when changing one of them.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.0-jc003\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"\n"
           "  xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\"\n"
           "  GPano:UsePanoramaViewer=\"True\" GPano:CaptureSoftware=\"Photo Sphere\"\n"
           "  GPano:StitchingSoftware=\"Photo Sphere\" GPano:ProjectionType=\"equirectangular\"\n"
           "  GPano:PoseHeadingDegrees=\"350.0\" GPano:InitialViewHeadingDegrees=\"90\"\n"
           "  GPano:InitialViewPitchDegrees=\"0\" GPano:InitialViewRollDegrees=\"0\"\n"
           "  GPano:InitialHorizontalFOVDegrees=\"75.0\" GPano:CroppedAreaLeftPixels=\"0\"\n"
           "  GPano:CroppedAreaTopPixels=\"512\" GPano:CroppedAreaImageWidthPixels=\"8192\"\n"
           "  GPano:CroppedAreaImageHeightPixels=\"3072\" GPano:FullPanoWidthPixels=\"8192\"\n"
           "  GPano:FullPanoHeightPixels=\"4096\" GPano:FirstPhotoDate=\"2016-07-01T10:11:12.000Z\"\n"
           "  GPano:LastPhotoDate=\"2016-07-01T10:13:14.000Z\" GPano:SourcePhotosCount=\"28\"\n"
           "  GPano:ExposureLockUsed=\"False\"/>\n"
           "</rdf:RDF>\n</x:xmpmeta>\n";
}

// A 360 camera writes its GPano description as elements.
std::string sphereCameraPacket() {
    // The crop equals the full panorama here, 5376 x 2688 at 0, 0, so the picture covers the whole
    // sphere.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>5</xmp:Rating>"
           "</rdf:Description><rdf:Description rdf:about=\"\" xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\">"
           "<GPano:ProjectionType>equirectangular</GPano:ProjectionType>"
           "<GPano:UsePanoramaViewer>True</GPano:UsePanoramaViewer>"
           "<GPano:CroppedAreaImageWidthPixels>5376</GPano:CroppedAreaImageWidthPixels>"
           "<GPano:CroppedAreaImageHeightPixels>2688</GPano:CroppedAreaImageHeightPixels>"
           "<GPano:FullPanoWidthPixels>5376</GPano:FullPanoWidthPixels>"
           "<GPano:FullPanoHeightPixels>2688</GPano:FullPanoHeightPixels>"
           "<GPano:CroppedAreaLeftPixels>0</GPano:CroppedAreaLeftPixels>"
           "<GPano:CroppedAreaTopPixels>0</GPano:CroppedAreaTopPixels>"
           "<GPano:PoseHeadingDegrees>25.9</GPano:PoseHeadingDegrees>"
           "<GPano:PosePitchDegrees>1.2</GPano:PosePitchDegrees>"
           "<GPano:PoseRollDegrees>-0.6</GPano:PoseRollDegrees>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A phone's depth photo: the focus it was taken with (GFocus) beside the
// description of its depth map and original picture, whose data lie in
// the Extended XMP.
std::string depthPhotoPacket() {
    // "{GUID}" stays in the returned text until phoneJpeg replaces it; used without that step, the
    // packet names no real extended packet.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:GFocus=\"http://ns.google.com/photos/1.0/focus/\" "
           "xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" "
           "xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\" GFocus:BlurAtInfinity=\"0.0083850715\" "
           "GFocus:FocalDistance=\"18.49365\" GFocus:FocalPointX=\"0.5\" GFocus:FocalPointY=\"0.4\" "
           "GImage:Mime=\"image/jpeg\" GDepth:Format=\"RangeInverse\" GDepth:Near=\"11.717027\" "
           "GDepth:Far=\"37.098278\" GDepth:Mime=\"image/png\" xmpNote:HasExtendedXMP=\"{GUID}\"/>"
           "</rdf:RDF></x:xmpmeta>";
}

// Meant for PhoneJpegOptions::extendedProperties. "{DATA}" occurs twice and both get the same
// text, so the extended packet grows to about twice extendedBytes: three segments for the default
// 90000.
const char kDepthPhotoData[] =
    "xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" "
    "xmlns:GDepth=\"http://ns.google.com/photos/1.0/depthmap/\" GImage:Data=\"{DATA}\" GDepth:Data=\"{DATA}\"";

// A VR photo of a phone's panorama camera: a photo sphere whose right eye's
// picture and whose sound lie in the Extended XMP, described by GImage and
// GAudio in the main packet.
std::string vrPhotoPacket() {
    // 1312 rows above and 1632 in the picture make 2944 of 4096, so the crop is not centred: 1152
    // rows remain below.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" "
           "xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" "
           "xmlns:GAudio=\"http://ns.google.com/photos/1.0/audio/\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\" GPano:ProjectionType=\"equirectangular\" "
           "GPano:CroppedAreaLeftPixels=\"0\" GPano:CroppedAreaTopPixels=\"1312\" "
           "GPano:CroppedAreaImageWidthPixels=\"8192\" GPano:CroppedAreaImageHeightPixels=\"1632\" "
           "GPano:FullPanoWidthPixels=\"8192\" GPano:FullPanoHeightPixels=\"4096\" "
           "GPano:InitialViewHeadingDegrees=\"180\" GImage:Mime=\"image/jpeg\" GAudio:Mime=\"audio/mp4a-latm\" "
           "xmpNote:HasExtendedXMP=\"{GUID}\"/></rdf:RDF></x:xmpmeta>";
}

// Like kDepthPhotoData it holds "{DATA}" twice, which doubles the extended packet's size.
const char kVrPhotoData[] =
    "xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" "
    "xmlns:GAudio=\"http://ns.google.com/photos/1.0/audio/\" GImage:Data=\"{DATA}\" GAudio:Data=\"{DATA}\"";

PhoneJpeg phoneJpeg(const PhoneJpegOptions &options) {
    PhoneJpeg phone;
    JpegOptions gainMap;
    gainMap.width = 16;
    gainMap.height = 12;
    gainMap.grayscale = true;
    gainMap.seed = 5;
    gainMap.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                  "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\" "
                  "hdrgm:GainMapMax=\"2.3\" hdrgm:HDRCapacityMax=\"2.3\"/></rdf:RDF></x:xmpmeta>";
    // Compressed first, and even when options.gainMap is false, because the main packet needs its
    // length before the primary picture can be built around that packet.
    phone.gainMap = buildJpeg(gainMap);

    // Base64-like text, as a phone's maker note in the extended packet.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string blob;
    uint32_t state = 11;
    while (blob.size() < options.extendedBytes) {
        state = state * 1664525u + 1013904223u;
        // The top six bits index the 64 characters of the alphabet, so the index cannot leave it.
        blob += kAlphabet[state >> 26];
    }
    std::string properties = options.extendedProperties;
    if (properties.empty())
        properties = "xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" GCamera:HdrPlusMakernote=\"{DATA}\"";
    replaceAll(properties, "{DATA}", blob);
    phone.extendedPacket = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                           "rdf:about=\"\" " + properties + "/></rdf:RDF></x:xmpmeta>";
    // The hash covers the finished packet, so "{DATA}" has to be replaced before this line; a
    // later change to the packet would break its link with the main packet and the segments.
    phone.guid = md5Hex(phone.extendedPacket);
    phone.mainPacket = options.mainPacket;
    replaceAll(phone.mainPacket, "{GUID}", phone.guid);
    replaceAll(phone.mainPacket, "{LENGTH}", std::to_string(phone.gainMap.size()));

    JpegOptions primary;
    primary.width = 48;
    primary.height = 32;
    primary.exifTiff = cameraMakeTiff();
    primary.xmp = phone.mainPacket;
    // buildJpeg writes Exif and the main packet ahead of the quantisation tables, so inserting
    // before those puts the extended segments right behind the main packet. The multi-picture
    // index, inserted at the same marker later, then follows them.
    const Bytes withExtended =
        withBytesBeforeMarker(buildJpeg(primary), 0xDB, extendedXmpSegments(phone.extendedPacket, phone.guid));
    if (!options.gainMap) {
        // Emptied so that the result does not offer a second picture the file lacks.
        phone.gainMap.clear();
        phone.file = withExtended;
        return phone;
    }
    phone.file = multiPictureJpeg(withExtended, {}, phone.gainMap);
    return phone;
}

Bytes withFrameClaiming(const Bytes &jpeg, uint16_t width, uint16_t height) {
    std::size_t at = 0;
    // The frame kinds buildJpeg can produce, baseline, extended and progressive in Huffman or
    // arithmetic coding. 0xC4 is left out because it marks Huffman tables, not a frame.
    for (const uint8_t marker : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA})
        if (at == 0)
            at = findMarker(jpeg, marker);
    // FF Cn, length (2), precision (1), height (2), width (2)
    if (at == 0 || at + 9 > jpeg.size())
        throw std::invalid_argument("no frame header");
    Bytes out = jpeg;
    // Height comes before width in a frame header, both high byte first: 5000 is 0x1388, stored as
    // 13 88.
    out[at + 5] = static_cast<uint8_t>(height >> 8);
    out[at + 6] = static_cast<uint8_t>(height & 0xFF);
    out[at + 7] = static_cast<uint8_t>(width >> 8);
    out[at + 8] = static_cast<uint8_t>(width & 0xFF);
    return out;
}

Bytes jpegClaiming(uint16_t claimedWidth, uint16_t claimedHeight, bool progressive, int width, int height) {
    JpegOptions options;
    options.width = width;
    options.height = height;
    options.progressive = progressive;
    return withFrameClaiming(buildJpeg(options), claimedWidth, claimedHeight);
}

Bytes cameraMakeTiff() {
    // Byte order and 42, the directory's offset 8, one entry (tag 0x010F, type 2 for text, six
    // characters, at offset 26), no next directory, then the text with its NUL. 8 + 2 + 12 + 4 =
    // 26, so the text follows the directory directly, 32 bytes in total.
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 6, 0, 0, 0, 26,
            0, 0, 0, 0, 'C', 'a', 'n', 'o', 'n', 0};
}

Bytes sparseBlocksJpeg(BlockCoding coding, bool colour, uint16_t claimedWidth, uint16_t claimedHeight,
                       std::size_t fileBytes) {
    JpegOptions options;
    options.width = 64;
    options.height = 64;
    options.grayscale = !colour;
    // Equal samples leave just one symbol each for DC and AC, which is what gives the optimised
    // tables their single one-bit codes; noise would need longer ones.
    options.flat = true;
    options.arithmetic = coding == BlockCoding::Arithmetic;
    options.optimizeCoding = coding == BlockCoding::OneBitHuffman;
    options.exifTiff = cameraMakeTiff();
    Bytes out = withFrameClaiming(buildJpeg(options), claimedWidth, claimedHeight);
    // Everything up to the scan data stays; the scan data becomes zero
    // bytes up to the size asked, then the end of the image.
    out.resize(scanDataOffset(out));
    // Two bytes are kept for EOI. With 700 bytes of headers and 10000 asked for, 9298 zeros are
    // added. A size too small for headers and EOI adds none, and the file is then longer than
    // asked.
    if (fileBytes > out.size() + 2)
        out.resize(fileBytes - 2, 0);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

bool writeBytes(const std::string &path, const Bytes &bytes) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    // fwrite is skipped for an empty vector, whose data() may be null; the file is still created,
    // with no content. On a short write the smart pointer closes the file.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;
    // Released so that the file is closed once, and closed here so that the result counts:
    // buffered bytes may reach the disk, and fail to, just at this point.
    return std::fclose(file.release()) == 0;
}

} // namespace fvtest
