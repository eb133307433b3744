#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <cstdio>

#include <functional>
#include <string>
#include <vector>

#include "share/FVP/ingest/image_data_match.h"
#include "share/FVP/xmp/xmpjpeg.h"
#include "share/imagefile/jpegverify.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/picture_list.h"
#include "tests/support/temp_folder.h"

namespace {

using fvtest::Bytes;

constexpr const char* kSignature = "http://ns.adobe.com/xap/1.0/";

const std::string kPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag><rdf:li>merged</rdf:li>"
    "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>\n";

Bytes segment(uint8_t marker, const std::string& payload) {
  Bytes s = {0xFF, marker, static_cast<uint8_t>((payload.size() + 2) >> 8),
             static_cast<uint8_t>(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// The markers before the first scan, each with its payload's first bytes.
struct Segment {
  uint8_t marker;
  std::string start;  // up to 28 payload bytes
  size_t length;
};

std::vector<Segment> segmentsOf(const Bytes& jpeg) {
  std::vector<Segment> out;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    const size_t length = (static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3];
    const size_t n = std::min<size_t>(28, length - 2);
    out.push_back({marker, std::string(jpeg.begin() + i + 4, jpeg.begin() + i + 4 + n), length});
    if (marker == 0xDA) break;
    i += 2 + length;
  }
  return out;
}

Bytes readBytes(const std::string& path) {
  const std::string text = TempFolder::read(path);
  return Bytes(text.begin(), text.end());
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class XmpJpegTest : public ::testing::Test {
 protected:
  // Writes the JPEG with an old modification time and the sidecar beside it.
  void place(const Bytes& jpeg, const std::string& sidecarText) {
    ASSERT_TRUE(fvtest::writeBytes(image, jpeg));
    dir.write("IMG_0001.xmp", sidecarText);
    const struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
  }

  FakeShellHost host;
  TempFolder dir;
  std::string image = dir.file("IMG_0001.JPG");
  std::string sidecar = dir.file("IMG_0001.xmp");
};

TEST_F(XmpJpegTest, PacketReplacesOldXmpBeforeTheFirstTable) {
  fvtest::JpegOptions options;
  options.exifTiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  options.xmp = "<old/>";
  Bytes jpeg = fvtest::buildJpeg(options);
  Bytes extra = segment(0xE2, "ICC_PROFILE");
  Bytes empty = segment(0xE1, "");
  Bytes shortSignature = segment(0xE1, "http://ns");
  extra.insert(extra.end(), empty.begin(), empty.end());
  extra.insert(extra.end(), shortSignature.begin(), shortSignature.end());
  jpeg = fvtest::withBytesBeforeMarker(jpeg, 0xDB, extra);
  place(jpeg, kPacket);

  ASSERT_EQ(mergeXmpIntoJpeg(image, true, nullptr), XmpMergeOutcome::Merged) << host.resultsText();
  const std::vector<Segment> segs = segmentsOf(readBytes(image));
  ASSERT_GE(segs.size(), 5u);
  EXPECT_EQ(segs[0].marker, 0xE1);
  EXPECT_EQ(segs[0].start.substr(0, 4), "Exif");
  EXPECT_EQ(segs[1].marker, 0xE2);
  EXPECT_EQ(segs[2].marker, 0xE1);
  EXPECT_EQ(segs[2].start, "http://ns");
  EXPECT_EQ(segs[3].marker, 0xE1);
  EXPECT_EQ(segs[3].start, kSignature);
  EXPECT_EQ(segs[3].length, kPacket.size() + 31);
  EXPECT_EQ(segs[4].marker, 0xDB);
  int xmpSegments = 0;
  for (const Segment& s : segs) xmpSegments += s.marker == 0xE1 && s.start == kSignature;
  EXPECT_EQ(xmpSegments, 1);

  EXPECT_TRUE(checkjpeg(image.c_str()));
  struct stat st{};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_FALSE(exists(sidecar));
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"IMG_0001.JPG"});

  // Other tools find the packet where it belongs.
  const ExiftoolReading r = readWithExiftool(image);
  ASSERT_EQ(r.tags.count("XMP-dc:Subject"), 1u) << r.output;
  EXPECT_EQ(r.tags.at("XMP-dc:Subject"), "merged");
}

// A JPEG cut into its segments up to the first scan header (each with its
// marker and length bytes) and the bytes after that header.
struct SplitJpeg {
  std::vector<Bytes> segments;
  Bytes rest;
};

SplitJpeg split(const Bytes& jpeg) {
  SplitJpeg out;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const size_t end = i + 2 + ((static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3]);
    if (end > jpeg.size()) break;
    out.segments.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                              jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    const bool scan = jpeg[i + 1] == 0xDA;
    i = end;
    if (scan) break;
  }
  out.rest.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
  return out;
}

// An APP1 segment of standard XMP: the signature, its NUL, then the packet.
Bytes xmpSegment(const std::string& packet) {
  return segment(0xE1, std::string(kSignature) + '\0' + packet);
}

bool isStandardXmp(const Bytes& s) {
  const std::string head = std::string(kSignature) + '\0';
  return s.size() >= 4 + head.size() && s[1] == 0xE1 &&
         std::equal(head.begin(), head.end(), s.begin() + 4);
}

// Each segment as its marker, length and first payload bytes, for messages.
std::vector<std::string> summary(const std::vector<Bytes>& segments) {
  std::vector<std::string> out;
  for (const Bytes& s : segments) {
    char head[16];
    std::snprintf(head, sizeof head, "%02X %zu ", s[1], s.size() - 2);
    std::string start(s.begin() + 4, s.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(s.size(), 4 + 28)));
    for (char& ch : start) {
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F) ch = '.';
    }
    out.push_back(head + start);
  }
  return out;
}

bool isFrameOrTable(uint8_t m) {
  return m == 0xC4 || m == 0xDB || (m >= 0xC0 && m <= 0xCF && m != 0xC8 && m != 0xCC);
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// SOI and every segment before the first scan header.
Bytes headerOnly(const Bytes& jpeg) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : split(jpeg).segments) {
    if (s[1] != 0xDA) out = out + s;
  }
  return out;
}

std::string packetSaying(const std::string& subject) {
  std::string p = kPacket;
  p.replace(p.find("merged"), 6, subject);
  return p;
}

TEST_F(XmpJpegTest, EveryPacketBeforeThePictureGivesWayToTheSidecars) {
  const Bytes plain = fvtest::buildJpeg({});
  fvtest::JpegOptions withPacket;
  withPacket.xmp = packetSaying("stale-first");
  const Bytes early = fvtest::buildJpeg(withPacket);
  const Bytes stale = xmpSegment(packetSaying("stale-late"));
  // Extended XMP: its own signature, a GUID, the full length and this part's offset.
  const Bytes extended = segment(0xE1, std::string("http://ns.adobe.com/xmp/extension/\0") +
                                           std::string(32, 'A') + std::string("\0\0\0\x05\0\0\0\0", 8) +
                                           "<x/>\n");
  const struct {
    const char* what;
    Bytes jpeg;
  } cases[] = {
      {"packet after the quantisation tables", fvtest::withBytesBeforeMarker(plain, 0xC0, stale)},
      {"packet after the frame header", fvtest::withBytesBeforeMarker(plain, 0xC4, stale)},
      {"packet right before the scan", fvtest::withBytesBeforeMarker(plain, 0xDA, stale)},
      {"two packets in the header", fvtest::withBytesBeforeMarker(early, 0xDA, stale)},
      {"packets after the tables among other segments",
       fvtest::withBytesBeforeMarker(plain, 0xC0, segment(0xE2, "ICC_PROFILE") + stale + segment(0xFE, "note") +
                                                      stale + segment(0xE1, "Exif"))},
      {"packet before the tables", early},
      {"no packet", plain},
      {"extended XMP after the tables", fvtest::withBytesBeforeMarker(early, 0xC4, extended)},
  };
  for (const auto& c : cases) {
    place(c.jpeg, kPacket);
    ASSERT_EQ(mergeXmpIntoJpeg(image, true, nullptr), XmpMergeOutcome::Merged) << c.what << host.resultsText();
    const Bytes merged = readBytes(image);

    // Every other segment in its order, the sidecar's packet alone right
    // before the first table or frame header, the picture data untouched.
    const SplitJpeg before = split(c.jpeg);
    std::vector<Bytes> expected;
    for (const Bytes& s : before.segments) {
      if (!isStandardXmp(s)) expected.push_back(s);
    }
    const auto firstTable =
        std::find_if(expected.begin(), expected.end(), [](const Bytes& s) { return isFrameOrTable(s[1]); });
    expected.insert(firstTable, xmpSegment(kPacket));
    const SplitJpeg after = split(merged);
    EXPECT_EQ(summary(after.segments), summary(expected)) << c.what;
    EXPECT_TRUE(after.segments == expected) << c.what;
    EXPECT_TRUE(after.rest == before.rest) << c.what;
    EXPECT_TRUE(checkjpeg(image.c_str())) << c.what;

    // A reader that takes the first packet sees the sidecar's.
    const ExiftoolReading r = readWithExiftool(image);
    ASSERT_TRUE(r.ran) << c.what;
    EXPECT_EQ(r.output.find("stale"), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(r.output.find("Duplicate XMP"), std::string::npos) << c.what << "\n" << r.output;
    ASSERT_EQ(r.tags.count("XMP-dc:Subject"), 1u) << c.what << "\n" << r.output;
    EXPECT_EQ(r.tags.at("XMP-dc:Subject"), "merged") << c.what;
  }
}

TEST_F(XmpJpegTest, HeadersAfterTheTablesAreReadAsADecoderReadsThem) {
  const Bytes plain = fvtest::buildJpeg({});
  const Bytes stale = xmpSegment(packetSaying("stale"));
  Bytes manySegments;
  Bytes manyKept;
  for (int i = 0; i < 2000; ++i) {
    const Bytes app = segment(static_cast<uint8_t>(0xE2 + i % 13), "APP" + std::to_string(i));
    manySegments.insert(manySegments.end(), app.begin(), app.end());
    manyKept.insert(manyKept.end(), app.begin(), app.end());
    if (i % 4 == 0) manySegments.insert(manySegments.end(), stale.begin(), stale.end());
  }
  const Bytes noScan = headerOnly(plain) + Bytes{0xFF, 0xD9, 0x00, 0x00};  // and two bytes after its end
  const std::string fullPacket = kPacket + std::string(kMaxXmpPacketInJpeg - kPacket.size(), ' ');
  const struct {
    const char* what;
    Bytes jpeg;             // `inserted` placed before `marker` of `base`
    uint8_t marker;
    Bytes inserted;
    Bytes kept;             // what of `inserted` the merged file keeps there
    std::string packet;
  } cases[] = {
      {"bytes between segments", plain, 0xDA, Bytes{0x00, 0x11} + stale + Bytes{0x22}, {0x00, 0x11, 0x22}, kPacket},
      {"stuffed and fill bytes", plain, 0xDA, Bytes{0xFF, 0x00, 0xFF, 0xFF} + stale, {0xFF, 0x00}, kPacket},
      {"a restart marker without a length", plain, 0xDA, Bytes{0xFF, 0xD0} + stale, {0xFF, 0xD0}, kPacket},
      {"end of image without a scan", noScan, 0xD9, stale, {}, kPacket},
      {"thousands of segments", plain, 0xC4, manySegments, manyKept, kPacket},
      {"a packet filling its segment", plain, 0xC4, stale, {}, fullPacket},
  };
  for (const auto& c : cases) {
    place(fvtest::withBytesBeforeMarker(c.jpeg, c.marker, c.inserted), c.packet);
    ASSERT_EQ(mergeXmpIntoJpeg(image, true, nullptr), XmpMergeOutcome::Merged) << c.what << host.resultsText();
    const Bytes expected = fvtest::withBytesBeforeMarker(fvtest::withBytesBeforeMarker(c.jpeg, c.marker, c.kept),
                                                         0xDB, xmpSegment(c.packet));
    const Bytes merged = readBytes(image);
    EXPECT_EQ(merged.size(), expected.size()) << c.what;
    EXPECT_TRUE(merged == expected) << c.what;
  }
  // The packet that fills its segment is read back whole.
  const ExiftoolReading r = readWithExiftool(image);
  ASSERT_EQ(r.tags.count("XMP-dc:Subject"), 1u) << r.output;
  EXPECT_EQ(r.tags.at("XMP-dc:Subject"), "merged");
  EXPECT_EQ(r.output.find("stale"), std::string::npos) << r.output;
}

// A sidecar that is no regular file (a pipe no one writes to, a device that
// never ends, a folder) is refused at once: the merge neither waits on it nor
// reads it, and the image stays as it was.
TEST_F(XmpJpegTest, ASidecarThatIsNoRegularFileIsRefusedAtOnce) {
  const Bytes jpeg = fvtest::buildJpeg({});
  const struct {
    const char* what;
    std::function<bool()> make;
    const char* why;  // in the note for the job log
  } cases[] = {
      {"pipe", [&] { return ::mkfifo(sidecar.c_str(), 0600) == 0; }, "not a regular file"},
      {"link to /dev/zero", [&] { return ::symlink("/dev/zero", sidecar.c_str()) == 0; }, "not a regular file"},
      {"folder", [&] { return ::mkdir(sidecar.c_str(), 0700) == 0; }, "a folder"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(fvtest::writeBytes(image, jpeg));
    ASSERT_TRUE(c.make()) << c.what;
    std::string note;
    EXPECT_EQ(mergeXmpIntoJpeg(image, true, &note), XmpMergeOutcome::Failed) << c.what;
    EXPECT_NE(note.find("can't open " + sidecar + " ("), std::string::npos) << note;
    EXPECT_NE(note.find(c.why), std::string::npos) << note;
    EXPECT_TRUE(readBytes(image) == jpeg) << c.what;
    struct stat st{};
    EXPECT_EQ(::lstat(sidecar.c_str(), &st), 0) << c.what;
    if (S_ISDIR(st.st_mode)) {
      ::rmdir(sidecar.c_str());
    } else {
      ::unlink(sidecar.c_str());
    }
  }
}

using fvtest::PictureList;
using fvtest::pictureListOf;

void put32le(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The picture list moves with the pictures: after the merge every later
// picture's offset, counted from the index's TIFF header, still finds that
// picture's first bytes, whichever packets were added or dropped before or
// after the index, in either byte order.
TEST_F(XmpJpegTest, TheMultiPictureIndexFollowsItsPictures) {
  fvtest::JpegOptions withPacket;
  withPacket.xmp = packetSaying("stale-first");
  const Bytes plain = fvtest::buildJpeg({});
  const Bytes early = fvtest::buildJpeg(withPacket);
  fvtest::JpegOptions secondOptions;
  secondOptions.seed = 7;
  const Bytes second = fvtest::buildJpeg(secondOptions);
  const Bytes stale = xmpSegment(packetSaying("stale-after-index"));
  const Bytes gap = {'A', 'X', 'S', '!', 1, 2, 3};
  const struct {
    const char* what;
    bool multi;
    bool bigEndian;
    const Bytes& first;
    Bytes afterIndex;
    Bytes between;
  } cases[] = {
      {"little-endian, no old packet", true, false, plain, {}, {}},
      {"big-endian, no old packet", true, true, plain, {}, {}},
      {"little-endian, old packet before the index", true, false, early, {}, {}},
      {"big-endian, old packet before the index", true, true, early, {}, {}},
      {"little-endian, old packet after the index", true, false, plain, stale, {}},
      {"big-endian, old packet after the index", true, true, plain, stale, {}},
      {"little-endian, packets both sides, second picture after a gap", true, false, early, stale, gap},
      {"big-endian, second picture after a gap", true, true, plain, {}, gap},
      {"one picture without an index", false, false, early, {}, {}},
  };
  for (const auto& c : cases) {
    fvtest::MultiPictureOptions options;
    options.bigEndian = c.bigEndian;
    options.afterIndex = c.afterIndex;
    const Bytes jpeg = c.multi ? fvtest::multiPictureJpeg(c.first, c.between, second, options) : c.first;
    place(jpeg, kPacket);
    ASSERT_EQ(mergeXmpIntoJpeg(image, true, nullptr), XmpMergeOutcome::Merged) << c.what << host.resultsText();
    const Bytes merged = readBytes(image);
    EXPECT_TRUE(split(merged).rest == split(jpeg).rest) << c.what;
    const PictureList list = pictureListOf(merged);
    ASSERT_EQ(list.found, c.multi) << c.what;
    if (!c.multi) continue;
    ASSERT_EQ(list.offsets.size(), 2u) << c.what;
    EXPECT_EQ(list.offsets[0], 0u) << c.what;
    const size_t secondAt = list.tiffAt + list.offsets[1];
    ASSERT_LE(secondAt + second.size(), merged.size()) << c.what;
    EXPECT_EQ(Bytes(merged.begin() + static_cast<std::ptrdiff_t>(secondAt),
                    merged.begin() + static_cast<std::ptrdiff_t>(secondAt + 3)),
              (Bytes{0xFF, 0xD8, 0xFF}))
        << c.what;
    EXPECT_EQ(list.sizes[1], second.size()) << c.what;
    EXPECT_TRUE(Bytes(merged.begin() + static_cast<std::ptrdiff_t>(secondAt), merged.end()) == second) << c.what;
    EXPECT_TRUE(Bytes(merged.end() - static_cast<std::ptrdiff_t>(second.size() + c.between.size()),
                      merged.end() - static_cast<std::ptrdiff_t>(second.size())) == c.between)
        << c.what;
    // The picture comparison follows the index: the copy holds the same
    // pictures as the file it was made from.
    if (c.between.empty()) {
      const std::string original = dir.file("original.JPG");
      ASSERT_TRUE(fvtest::writeBytes(original, jpeg));
      EXPECT_EQ(compareImageData(original.c_str(), image.c_str()), ImageDataMatch::Same) << c.what;
    }
  }
}

TEST_F(XmpJpegTest, OutcomesThatLeaveFilesAlone) {
  const Bytes jpeg = fvtest::buildJpeg({});
  const Bytes notJpeg = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  const Bytes garbage = fvtest::withBytesBeforeMarker(jpeg, 0xDB, {0x00, 0x11});
  const Bytes sosFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x00};
  const Bytes cut = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J'};
  const std::string huge(kMaxXmpPacketInJpeg + 1, ' ');
  // Past the tables: a segment whose length runs beyond the end of the file
  // (it would swallow the scan), an old packet cut short the same way, and
  // tables that end with the file.
  const Bytes lyingLength = fvtest::withBytesBeforeMarker(jpeg, 0xDA, {0xFF, 0xE2, 0xFF, 0xF0, 'I', 'C', 'C'});
  const Bytes packetPastEnd =
      fvtest::withBytesBeforeMarker(jpeg, 0xDA, Bytes{0xFF, 0xE1, 0xFF, 0xF0} + Bytes(kSignature, kSignature + 28));
  const Bytes tablesOnly = headerOnly(jpeg);
  // Multi-picture files whose index cannot be read whole (little-endian: its
  // TIFF header, the directory at 8, the picture list at 26, the second
  // picture's entry at 42), and one with two indexes.
  const Bytes multi = fvtest::multiPictureJpeg(jpeg, {}, fvtest::buildJpeg({}));
  const size_t tiffAt = pictureListOf(multi).tiffAt;
  const auto damaged = [&](size_t at, uint32_t value) {
    Bytes out = multi;
    put32le(out, tiffAt + at, value);
    return out;
  };
  const Bytes noTiffHeader = damaged(0, 0x002A5858);
  const Bytes directoryOutside = damaged(4, 0x1000);
  const Bytes partialEntry = damaged(14, 31);
  const Bytes listOutside = damaged(18, 0x1000);
  // A picture placed where none starts: ten bytes before the second one.
  const Bytes noPictureThere = damaged(50, static_cast<uint32_t>(pictureListOf(multi).offsets.at(1) - 10));
  // A picture placed in the header: a thumbnail in an APP segment right
  // after the index (its TIFF header, then the 58 bytes left of the index
  // segment and the thumbnail segment's marker and length).
  fvtest::MultiPictureOptions withThumbnail;
  withThumbnail.afterIndex = segment(0xE5, std::string("\xFF\xD8\xFF\xD9", 4));
  Bytes pictureInHeader = fvtest::multiPictureJpeg(jpeg, {}, fvtest::buildJpeg({}), withThumbnail);
  put32le(pictureInHeader, pictureListOf(pictureInHeader).tiffAt + 50, 62);
  fvtest::MultiPictureOptions twice;
  for (const Bytes& s : split(multi).segments) {
    if (s[1] == 0xE2) twice.afterIndex = s;
  }
  const Bytes twoIndexes = fvtest::multiPictureJpeg(jpeg, {}, fvtest::buildJpeg({}), twice);
  const struct {
    const char* what;
    Bytes jpeg;
    std::string packet;
    XmpMergeOutcome outcome;
    const char* said;
  } cases[] = {
      {"segment after the tables running past the end", lyingLength, kPacket, XmpMergeOutcome::Failed,
       "Premature EOF"},
      {"old packet after the tables running past the end", packetPastEnd, kPacket, XmpMergeOutcome::Failed,
       "Premature EOF"},
      {"tables without a scan", tablesOnly, kPacket, XmpMergeOutcome::Failed, "Premature EOF"},
      // Sidecars that would leave the image a packet no reader can read.
      {"sidecar cut short", jpeg, kPacket.substr(0, kPacket.size() / 2), XmpMergeOutcome::Failed,
       "not well-formed XML"},
      {"sidecar that is no XML", jpeg, "Keywords: a, b\n", XmpMergeOutcome::Failed, "not well-formed XML"},
      {"sidecar with a reference to a forbidden character", jpeg,
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&#0;</x:xmpmeta>", XmpMergeOutcome::Failed, "not well-formed XML"},
      {"empty sidecar", jpeg, "", XmpMergeOutcome::Failed, "empty file"},
      {"text after the root", jpeg, kPacket + "tail", XmpMergeOutcome::Failed, "text after the root"},
      {"text after a leading comment", jpeg, "<!-- c -->text" + kPacket, XmpMergeOutcome::Failed,
       "no root element"},
      {"duplicated attribute", jpeg, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" a=\"1\" a=\"2\"/>",
       XmpMergeOutcome::Failed, "given twice"},
      {"invalid UTF-8", jpeg, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\xC3\x28</x:xmpmeta>", XmpMergeOutcome::Failed,
       "invalid UTF-8"},
      {"forbidden character", jpeg, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\x01</x:xmpmeta>",
       XmpMergeOutcome::Failed, "forbids"},
      {"unbalanced tags", jpeg, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a></b></x:xmpmeta>",
       XmpMergeOutcome::Failed, "does not match"},
      {"undefined entity", jpeg, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&nbsp;</x:xmpmeta>",
       XmpMergeOutcome::Failed, "undefined entity"},
      {"undeclared prefix", jpeg, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:title/></x:xmpmeta>",
       XmpMergeOutcome::Failed, "not declared"},
      {"entity declared in a document type", jpeg,
       "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&a;</x:xmpmeta>",
       XmpMergeOutcome::Failed, "document type"},
      {"not a JPEG", notJpeg, kPacket, XmpMergeOutcome::NotJpeg, ""},
      {"packet longer than a segment", jpeg, huge, XmpMergeOutcome::TooLarge, "too large"},
      {"garbage between segments", garbage, kPacket, XmpMergeOutcome::Failed, "garbage data"},
      {"scan before frame", sosFirst, kPacket, XmpMergeOutcome::Failed, "SOS without prior SOFn"},
      {"file cut short", cut, kPacket, XmpMergeOutcome::Failed, "Premature EOF"},
      {"picture index without a TIFF header", noTiffHeader, kPacket, XmpMergeOutcome::Failed, "no TIFF header"},
      {"picture index directory outside the segment", directoryOutside, kPacket, XmpMergeOutcome::Failed,
       "directory lies outside"},
      {"picture list of a partial entry", partialEntry, kPacket, XmpMergeOutcome::Failed, "whole entries"},
      {"picture list outside the segment", listOutside, kPacket, XmpMergeOutcome::Failed,
       "list lies outside the segment"},
      {"picture placed where none starts", noPictureThere, kPacket, XmpMergeOutcome::Failed,
       "places a picture where none starts"},
      {"picture inside the header", pictureInHeader, kPacket, XmpMergeOutcome::Failed,
       "starts inside the header"},
      {"two picture indexes", twoIndexes, kPacket, XmpMergeOutcome::Failed, "more than one"},
  };
  for (const auto& c : cases) {
    place(c.jpeg, c.packet);
    const std::string before = host.resultsText();
    std::string note;
    EXPECT_EQ(mergeXmpIntoJpeg(image, true, &note), c.outcome) << c.what;
    EXPECT_EQ(readBytes(image), c.jpeg) << c.what;
    EXPECT_TRUE(exists(sidecar)) << c.what;
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001.xmp"}))
        << c.what;
    const std::string said = host.resultsText().substr(before.size());
    if (*c.said == '\0') {
      EXPECT_EQ(said, "") << c.what;
      EXPECT_EQ(note, "") << c.what;
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
      // The job log hears why as well, of the sidecar by its name.
      EXPECT_NE(note.find(c.said), std::string::npos) << c.what << ": " << note;
      EXPECT_EQ(note.rfind("XMP sidecar " + sidecar + " ", 0), 0u) << c.what << ": " << note;
    }
    EXPECT_EQ(writeXMPtoJPG(image.c_str(), true), c.outcome != XmpMergeOutcome::Failed) << c.what;
  }
  std::string note;
  place(jpeg, huge);
  mergeXmpIntoJpeg(image, true, &note);
  // Named by the sidecar, which bears the image's name also when the JPEG
  // is still a hidden temporary.
  EXPECT_NE(note.find(sidecar), std::string::npos);
}

TEST_F(XmpJpegTest, SidecarOwnershipAndEmptyPackets) {
  fvtest::JpegOptions options;
  options.xmp = "<old/>";
  const Bytes jpeg = fvtest::buildJpeg(options);

  // A sidecar made for another image (the raw of a raw+JPEG pair) stays.
  place(jpeg, kPacket);
  ASSERT_EQ(mergeXmpIntoJpeg(image, false, nullptr), XmpMergeOutcome::Merged);
  EXPECT_TRUE(exists(sidecar));

  // An empty sidecar is no packet: the JPEG keeps its own, byte for byte,
  // and the sidecar stays.
  place(jpeg, "");
  std::string note;
  ASSERT_EQ(mergeXmpIntoJpeg(image, true, &note), XmpMergeOutcome::Failed);
  EXPECT_EQ(readBytes(image), jpeg);
  EXPECT_TRUE(exists(sidecar));
  EXPECT_NE(note.find("empty file"), std::string::npos) << note;
  ::unlink(sidecar.c_str());

  // No sidecar: nothing to do.
  EXPECT_EQ(mergeXmpIntoJpeg(image, true, nullptr), XmpMergeOutcome::NoSidecar);
}

// The name under which one merge of `image` wrote its new file before
// moving it over the image, learned by watching the folder; "" when none.
std::string temporaryNameOfAMerge(const std::string& folder, const std::string& image) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return "";
  std::string moved;
  if (::inotify_add_watch(watch, folder.c_str(), IN_MOVED_FROM) >= 0 &&
      mergeXmpIntoJpeg(image, true, nullptr) == XmpMergeOutcome::Merged) {
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->len > 0) moved = e->name;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(watch);
  return moved;
}

TEST_F(XmpJpegTest, ReplacementKeepsPermissionsAndNeverFollowsALink) {
  // Where does a merge really make its new file? Watch one.
  place(fvtest::buildJpeg({}), kPacket);
  const std::string temporary = temporaryNameOfAMerge(dir.path(), image);
  ASSERT_FALSE(temporary.empty());
  ASSERT_NE(temporary, "IMG_0001.JPG");

  // A link planted at that very name must not be written through by the
  // next merge of the same image.
  place(fvtest::buildJpeg({}), kPacket);
  ASSERT_EQ(::chmod(image.c_str(), 0640), 0);
  const std::string victim = dir.file("victim");
  dir.write("victim", "keep");
  ASSERT_EQ(::symlink(victim.c_str(), dir.file(temporary).c_str()), 0);
  ASSERT_EQ(mergeXmpIntoJpeg(image, true, nullptr), XmpMergeOutcome::Merged);
  EXPECT_EQ(TempFolder::read(victim), "keep");
  struct stat st{};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(checkjpeg(image.c_str()));
}

}  // namespace
