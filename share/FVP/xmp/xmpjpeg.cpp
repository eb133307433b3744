#include "share/FVP/xmp/xmpjpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/xmp/xml_wellformed.h"
#include "share/FVP/xmp/xmp_file_description.h"
#include "share/FVP/xmp/xmp_packet_padding.h"
#include "share/imagefile/jpeg_picture_index.h"
#include "share/shell/shell.h"
#include "share/util/logfmt.h"
#include "share/util/readfile.h"

namespace {

// The namespace URI that marks XMP in a JPEG APP1 segment; a NUL follows it.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t kSignatureLength = sizeof kXmpSignature - 1;  // 28
constexpr size_t kBlock = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool closeChecked() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the merge went through.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

class Reader {
 public:
  explicit Reader(int fd) : fd_(fd), buffer_(kBlock) {}
  // False at the end of the file or on a read error (see error()).
  bool byte(uint8_t& b) {
    if (pos_ == end_ && !fill()) return false;
    b = buffer_[pos_++];
    return true;
  }
  bool bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!byte(out[i])) return false;
    }
    return true;
  }
  bool error() const { return error_; }
  // Reads `n` bytes at `at` without moving on; false when the file ends
  // before them.
  bool peekAt(uint64_t at, uint8_t* out, size_t n) const {
    while (n > 0) {
      const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      at += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  // Bytes of the file read so far.
  uint64_t consumed() const { return filled_ - (end_ - pos_); }
  // Hands every byte not yet read to `sink`.
  template <typename Sink>
  bool drain(Sink&& sink) {
    for (;;) {
      if (pos_ < end_ && !sink(buffer_.data() + pos_, end_ - pos_)) return false;
      pos_ = end_;
      if (!fill()) return !error_;
    }
  }

 private:
  bool fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0;
        return false;
      }
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      filled_ += end_;
      return true;
    }
  }
  int fd_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t filled_ = 0;
  bool error_ = false;
};

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) { buffer_.reserve(kBlock); }
  bool put(const uint8_t* data, size_t n) {
    if (buffer_.size() + n > kBlock && !flush()) return false;
    if (n >= kBlock) return writeAll(data, n);
    buffer_.insert(buffer_.end(), data, data + n);
    return true;
  }
  bool put1(uint8_t b) { return put(&b, 1); }
  bool put2(unsigned v) { return put1(static_cast<uint8_t>(v >> 8)) && put1(static_cast<uint8_t>(v)); }
  bool marker(uint8_t code) { return put1(0xFF) && put1(code); }
  bool flush() {
    const bool ok = writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }
  // Bytes handed to the file so far.
  uint64_t total() const { return total_; }
  // Where the next byte put goes in the file.
  uint64_t position() const { return total_ + buffer_.size(); }
  // Writes `data` again over bytes already put at `at`.
  bool overwrite(uint64_t at, const std::vector<uint8_t>& data) {
    if (!flush()) return false;
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t w = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(at + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }

 private:
  bool writeAll(const uint8_t* data, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      total_ += static_cast<uint64_t>(w);
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  int fd_;
  std::vector<uint8_t> buffer_;
  uint64_t total_ = 0;
};

bool endsSegmentWalk(uint8_t m) {
  if (m == 0xC4 || m == 0xDB || m == 0xD9) return true;  // DHT, DQT, EOI
  return m >= 0xC0 && m <= 0xCF && m != 0xC8 && m != 0xCC;  // the SOFn markers
}

// The markers that stand alone, without a length: RST0 to RST7 and TEM.
bool hasNoLength(uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }

constexpr const char* kPrematureEof = "\n\nPremature EOF in JPEG file";
constexpr const char* kReadError = "\n\nError reading JPEG file";
constexpr const char* kWriteError = "\n\nwrite error - possibly out of space";
constexpr const char* kBadLength = "\n\nErroneous JPEG marker length";

// A message of the results view as one line of the job log.
std::string asLine(const std::string& message) {
  const size_t first = message.find_first_not_of('\n');
  if (first == std::string::npos) return std::string();
  return message.substr(first, message.find_last_not_of('\n') + 1 - first);
}

// The picture index of a multi-picture file, found on the way through the
// header, and where its TIFF block starts in the old file and in the new one.
// `index.pictures` holds the pictures that follow the rewrite; `pastTheEnd`
// those the index places at or past the end of the file: not there (an
// editor that dropped them left their entries).
struct PictureIndexPlace {
  uint64_t fileSize = 0;
  bool found = false;
  uint64_t oldStart = 0;
  uint64_t newStart = 0;
  JpegPictureIndex index;
  std::vector<JpegPictureIndex::Picture> pastTheEnd;
};

// One pass through a JPEG's header into the temporary file: every segment
// is copied in its order but the XMP packets, which are dropped; what the
// dropped packets say of the file itself is gathered, and the picture index
// is read so that its offsets can follow the pictures.
class HeaderRewrite {
 public:
  HeaderRewrite(Reader& in, Writer& out, uint64_t fileSize) : in_(in), out_(out) { place_.fileSize = fileSize; }

  // Copies the segments before the first frame or table marker. `stop`
  // receives the marker that ended the walk.
  bool walkSegments(uint8_t& stop);

  // Goes on from the table or frame marker `marker`, whose code has just
  // been read, to the first scan, so that no XMP packet placed among or
  // after the tables survives beside the new one: every other segment is
  // copied in its order, up to and including the marker that ends the
  // header (SOS, or EOI in a file without a picture). The markers are read
  // as a decoder reads them: bytes between segments are copied as they are
  // and the walk picks up at the next marker.
  bool walkTablesToScan(uint8_t marker);

  // Once the header is rewritten, moves the index's picture offsets with
  // the pictures.
  bool mendPictureIndex();

  // What the packets dropped before the tables say of the file itself.
  const XmpFileDescription& fileDescription() const { return description_; }

  // After a false result: why, as one line. When `ownDescriptionStands()`,
  // the file is sound but what its own packet says of it cannot be kept.
  const std::string& reason() const { return reason_; }
  bool ownDescriptionStands() const { return ownDescriptionStands_; }

  // Reports `message` to the results view; false.
  bool fail(const std::string& message) {
    writeLog(message.c_str());
    if (reason_.empty()) reason_ = asLine(message);
    return false;
  }

 private:
  bool readFailure() { return fail(in_.error() ? kReadError : kPrematureEof); }
  bool writeFailure() { return fail(kWriteError); }
  bool pictureIndexFailure(const std::string& why) {
    return fail("\n\nUnreadable multi-picture index in JPEG file: " + why + "; not merged\n");
  }
  bool descriptionStands(const std::string& why) {
    ownDescriptionStands_ = true;
    reason_ = why;
    return false;
  }

  bool pass(Writer* out, size_t n);
  bool dropPacket(size_t n);
  bool passPictureIndex(size_t payload);
  bool passSegment(uint8_t marker);

  Reader& in_;
  Writer& out_;
  PictureIndexPlace place_;
  XmpFileDescription description_;
  bool pastTheTables_ = false;  // the new packet is written
  std::string reason_;
  bool ownDescriptionStands_ = false;
};

// Copies `n` bytes from the image to `out`, or skips them when `out` is null.
bool HeaderRewrite::pass(Writer* out, size_t n) {
  for (uint8_t c; n > 0; --n) {
    if (!in_.byte(c)) return readFailure();
    if (out != nullptr && !out->put1(c)) return writeFailure();
  }
  return true;
}

// Drops the old packet whose `n` bytes (after the signature, its NUL
// first) follow, noting what it says of the file itself. Once the new
// packet is written, a packet that describes the file can no longer join it.
// Padding after the packet's trailer is read as the segment's, not the XML's.
bool HeaderRewrite::dropPacket(size_t n) {
  std::string segment(n, '\0');
  if (!in_.bytes(reinterpret_cast<uint8_t*>(segment.data()), n)) return readFailure();
  std::string_view packet = segment;
  if (!packet.empty() && packet[0] == '\0') packet.remove_prefix(1);
  packet = xmpPacketWithoutPadding(packet);
  XmpFileDescription found;
  const std::string why = found.readFrom(packet);
  if (!why.empty()) return descriptionStands(why);
  if (found.empty()) return true;
  if (pastTheTables_) {
    return descriptionStands("its XMP packet after the picture's tables describes the file itself (" + found.names() +
                             ")");
  }
  const std::string again = description_.readFrom(packet);
  return again.empty() || descriptionStands(again);
}

// Copies the rest of a segment that holds a picture index, whose signature
// has just been copied, and reads the index as the picture comparison reads
// it: a picture placed at or past the end of the file is not there; one
// placed inside it must start there.
bool HeaderRewrite::passPictureIndex(size_t payload) {
  if (place_.found) return pictureIndexFailure("the file has more than one");
  place_.found = true;
  place_.oldStart = in_.consumed();
  place_.newStart = out_.position();
  std::vector<uint8_t> tiff(payload);
  if (!in_.bytes(tiff.data(), tiff.size())) return readFailure();
  if (!out_.put(tiff.data(), tiff.size())) return writeFailure();
  const std::string reason = readJpegPictureIndex(tiff.data(), tiff.size(), place_.index);
  if (!reason.empty()) return pictureIndexFailure(reason);
  std::vector<JpegPictureIndex::Picture> present;
  for (const JpegPictureIndex::Picture& p : place_.index.pictures) {
    const uint64_t start = place_.oldStart + p.offset;
    if (p.offset != 0 && start >= place_.fileSize) {
      place_.pastTheEnd.push_back(p);
      continue;
    }
    uint8_t head[3] = {};
    if (p.offset != 0 && (!in_.peekAt(start, head, sizeof head) || head[0] != 0xFF || head[1] != 0xD8 ||
                          head[2] != 0xFF)) {
      return pictureIndexFailure("it places a picture where none starts");
    }
    present.push_back(p);
  }
  place_.index.pictures = std::move(present);
  return true;
}

// The segment of `marker`, whose code has just been read: its length and
// payload are copied, except that an XMP packet and an empty APP1 are
// dropped. A picture index is read on the way.
bool HeaderRewrite::passSegment(uint8_t marker) {
  uint8_t len[2];
  if (!in_.bytes(len, 2)) return readFailure();
  const unsigned length = (static_cast<unsigned>(len[0]) << 8) | len[1];
  if (length < 2) return fail(kBadLength);
  size_t payload = length - 2;
  uint8_t head[kSignatureLength];
  size_t headLength = 0;
  if (marker == 0xE1) {
    if (payload == 0) return true;  // an empty APP1 is dropped
    headLength = std::min(payload, kSignatureLength);
    if (!in_.bytes(head, headLength)) return readFailure();
    payload -= headLength;
    if (headLength == kSignatureLength && std::memcmp(head, kXmpSignature, kSignatureLength) == 0) {
      return dropPacket(payload);  // an old packet
    }
  }
  if (marker == 0xE2 && payload >= 4) {
    headLength = 4;
    if (!in_.bytes(head, headLength)) return readFailure();
    payload -= headLength;
  }
  if (!out_.marker(marker) || !out_.put(len, 2) || !out_.put(head, headLength)) return writeFailure();
  if (marker == 0xE2 && isJpegPictureIndexSegment(head, headLength)) return passPictureIndex(payload);
  return pass(&out_, payload);
}

bool HeaderRewrite::walkSegments(uint8_t& stop) {
  for (;;) {
    uint8_t b = 0;
    if (!in_.byte(b)) return readFailure();
    if (b != 0xFF) return fail("\n\ngarbage data found in JPEG file\n");
    do {
      if (!in_.byte(b)) return readFailure();
    } while (b == 0xFF);
    const uint8_t marker = b;
    if (endsSegmentWalk(marker)) {
      stop = marker;
      return true;
    }
    if (marker == 0xDA) return fail("\n\nSOS without prior SOFn");
    if (!passSegment(marker)) return false;
  }
}

bool HeaderRewrite::walkTablesToScan(uint8_t marker) {
  pastTheTables_ = true;
  for (;;) {
    if (marker == 0xDA || marker == 0xD9) return out_.marker(marker) || writeFailure();
    if (hasNoLength(marker)) {
      if (!out_.marker(marker)) return writeFailure();
    } else if (!passSegment(marker)) {
      return false;
    }
    uint8_t b = 0;
    for (;;) {
      if (!in_.byte(b)) return readFailure();
      if (b != 0xFF) {
        if (!out_.put1(b)) return writeFailure();
        continue;
      }
      do {
        if (!in_.byte(b)) return readFailure();
      } while (b == 0xFF);
      if (b != 0x00) break;
      if (!out_.put1(0xFF) || !out_.put1(0x00)) return writeFailure();  // stuffed data, no marker
    }
    marker = b;
  }
}

// The bytes after the header lie where they lay plus what the rewrite added
// (or less what it dropped) after the index's TIFF header; bytes added or
// dropped before the index move it and the pictures alike. Each later
// picture's offset moves by that much. A picture that starts inside the
// rewritten header cannot be placed again. An entry past the end of the
// file stays as it was while the merged file still ends before it; where
// the file grew past it, it moves as far, so it never lands on bytes of the
// file.
bool HeaderRewrite::mendPictureIndex() {
  if (!place_.found) return true;
  const uint64_t oldEnd = in_.consumed();
  for (const JpegPictureIndex::Picture& p : place_.index.pictures) {
    if (p.offset != 0 && place_.oldStart + p.offset < oldEnd) {
      return pictureIndexFailure("a picture starts inside the header");
    }
  }
  const uint64_t newFileSize = out_.position() + (place_.fileSize - std::min(place_.fileSize, oldEnd));
  for (const JpegPictureIndex::Picture& p : place_.pastTheEnd) {
    if (place_.newStart + p.offset < newFileSize) place_.index.pictures.push_back(p);
  }
  if (place_.index.pictures.empty()) return true;
  const int64_t delta =
      static_cast<int64_t>(out_.position() - place_.newStart) - static_cast<int64_t>(oldEnd - place_.oldStart);
  if (delta == 0) return true;
  const std::string reason = shiftJpegPictureOffsets(place_.index, delta);
  if (!reason.empty()) return pictureIndexFailure(reason);
  return out_.overwrite(place_.newStart, place_.index.tiff) || writeFailure();
}

// Reads the sidecar into `packet`, but never more than one byte past what a
// segment holds: a longer one is refused whatever its size, so a huge file
// costs no more than a small one. `size` receives the sidecar's size (at
// least the bytes read).
bool readPacket(int fd, std::string& packet, uint64_t& size) {
  char block[4096];
  while (packet.size() <= kMaxXmpPacketInJpeg) {
    const size_t room = kMaxXmpPacketInJpeg + 1 - packet.size();
    const ssize_t n = ::read(fd, block, std::min(sizeof block, room));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    packet.append(block, static_cast<size_t>(n));
  }
  struct stat st{};
  size = packet.size();
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = std::max<uint64_t>(size, static_cast<uint64_t>(st.st_size));
  return true;
}

}  // namespace

XmpMergeOutcome mergeXmpIntoJpeg(const std::string& path, bool deleteSidecar, std::string* note) {
  if (path.size() <= 4) return XmpMergeOutcome::NoSidecar;
  const std::string sidecar = path.substr(0, path.size() - 4) + ".xmp";
  const XmpMergeOutcome outcome = mergeSidecarIntoJpeg(path, sidecar, note);
  if (outcome == XmpMergeOutcome::Merged && deleteSidecar && ::unlink(sidecar.c_str()) != 0) {
    const std::string message = "\n\ncan't unlink " + sidecar;
    writeLog(message.c_str());
    if (note != nullptr) *note = "XMP sidecar " + sidecar + " was merged but stays: " + asLine(message);
    return XmpMergeOutcome::Failed;
  }
  return outcome;
}

XmpMergeOutcome mergeSidecarIntoJpeg(const std::string& path, const std::string& sidecarFile, std::string* note,
                                     const std::string& shownAs) {
  struct stat sidecarStat{};
  if (::stat(sidecarFile.c_str(), &sidecarStat) != 0) return XmpMergeOutcome::NoSidecar;
  const std::string& sidecar = shownAs.empty() ? sidecarFile : shownAs;

  // Each outcome but a merge leaves the image and its sidecar as they were
  // and says why in `note`, for the job log; the results view has the
  // message already.
  const auto failed = [&](const std::string& why) {
    if (note != nullptr) *note = "XMP sidecar " + sidecar + " not merged, the JPEG is left as it was: " + why;
    return XmpMergeOutcome::Failed;
  };
  const auto fail = [&](const std::string& message) {
    writeLog(message.c_str());
    return failed(asLine(message));
  };
  const auto unmerged = [&](XmpMergeOutcome outcome, const std::string& text) {
    writeLogFmt("\n\n%s\n", text.c_str());
    if (note != nullptr) *note = text;
    return outcome;
  };

  struct stat imageStat{};
  if (::stat(path.c_str(), &imageStat) != 0) return fail("\n\nJPG or XMP file does not exist");
  Fd image(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (image.get() < 0) return fail("\n\ncan't open " + path);
  std::string packet;
  uint64_t packetSize = 0;
  {
    // Without blocking, and only a regular file: a pipe or a device in the
    // sidecar's place is no packet.
    std::string refused;
    Fd xmp(openRegularFile(sidecarFile, refused));
    if (xmp.get() < 0) {
      writeLog(("\n\ncan't open " + sidecar).c_str());
      return failed("can't open " + sidecar + " (" + refused + ")");
    }
    if (!readPacket(xmp.get(), packet, packetSize)) return fail("\n\nError reading fileXMP");
  }

  Reader in(image.get());
  uint8_t soi[2];
  if (!in.bytes(soi, 2)) return fail(kPrematureEof);
  if (soi[0] != 0xFF || soi[1] != 0xD8) return XmpMergeOutcome::NotJpeg;

  if (packet.size() > kMaxXmpPacketInJpeg) {
    // A segment length has 16 bits; a longer packet would wrap it and make a
    // broken JPEG. The sidecar keeps the metadata.
    return unmerged(XmpMergeOutcome::TooLarge, "XMP sidecar " + sidecar + " of " + std::to_string(packetSize) +
                                                    " bytes is too large to embed in its JPEG; the sidecar is kept");
  }

  // An empty sidecar, one cut short or not XML at all would take the place
  // of the image's own packet and leave readers nothing; the image keeps
  // what it has, byte for byte, and the sidecar stays.
  const std::string problem = packet.empty() ? std::string("empty file") : xmlWellFormednessProblem(packet);
  if (!problem.empty()) {
    const std::string text = "XMP sidecar " + sidecar + " is not well-formed XML (" + problem +
                             "); not merged, the JPEG keeps its own metadata";
    return unmerged(XmpMergeOutcome::Failed, text);
  }

  // A hidden temporary in the image's folder: no listing takes it for an
  // image, and a run cleans up one a crash left behind.
  std::string tempPath;
  Fd temp(createTemporaryIn(folderOfPath(path), tempPath));
  if (temp.get() < 0) return fail("\n\ncan't open " + tempPath);
  TempFileGuard guard(tempPath);

  // What the file's own packet says of the file itself stays with it, or the
  // file keeps its packet and the sidecar stays beside it.
  const auto ownDescriptionStands = [&](const std::string& why) {
    return unmerged(XmpMergeOutcome::NotMerged,
                     "XMP sidecar " + sidecar + " not merged, the JPEG keeps its own packet: " + why);
  };
  Writer out(temp.get());
  if (!out.marker(0xD8)) return fail(kWriteError);
  struct stat opened{};
  const uint64_t fileSize = ::fstat(image.get(), &opened) == 0 ? static_cast<uint64_t>(opened.st_size) : 0;
  HeaderRewrite rewrite(in, out, fileSize);
  const auto stopped = [&] {
    return rewrite.ownDescriptionStands() ? ownDescriptionStands(rewrite.reason()) : failed(rewrite.reason());
  };
  uint8_t stop = 0;
  if (!rewrite.walkSegments(stop)) return stopped();

  if (!rewrite.fileDescription().empty()) {
    const std::string described = "it describes the file itself (" + rewrite.fileDescription().names() + ")";
    std::string merged;
    const std::string why = rewrite.fileDescription().addTo(packet, merged);
    if (!why.empty()) return ownDescriptionStands(described + " and " + why);
    if (merged.size() > kMaxXmpPacketInJpeg) {
      return ownDescriptionStands(described + ", and with that the packet of " + std::to_string(merged.size()) +
                                  " bytes is too large for one segment");
    }
    packet = std::move(merged);
  }
  const bool packetWritten = out.marker(0xE1) && out.put2(static_cast<unsigned>(packet.size() + 31)) &&
                             out.put(reinterpret_cast<const uint8_t*>(kXmpSignature), kSignatureLength + 1) &&
                             out.put(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
  if (!packetWritten) return fail(kWriteError);
  if (!rewrite.walkTablesToScan(stop) || !rewrite.mendPictureIndex()) return stopped();

  logfmt("Merging %s into %s\n", sidecar.c_str(), path.c_str());
  const bool written =
      in.drain([&out](const uint8_t* data, size_t n) { return out.put(data, n); }) && out.flush();
  if (!written) return fail(in.error() ? kReadError : kWriteError);
  image.reset();

  // The new file takes the old one's permissions and times before it takes
  // its name, and reaches the disk before the old one is replaced.
  ::fchmod(temp.get(), imageStat.st_mode & 07777);
  const struct timespec times[2] = {imageStat.st_mtim, imageStat.st_mtim};
  if (::futimens(temp.get(), times) != 0) {
    writeLogFmt("\n\nWARNING: Failed to set modification time for %s\n", path.c_str());
  }
  // The size check: every byte written reached the file.
  struct stat tempStat{};
  if (::fstat(temp.get(), &tempStat) != 0 || static_cast<uint64_t>(tempStat.st_size) != out.total() ||
      ::fsync(temp.get()) != 0 || !temp.closeChecked()) {
    return fail(kWriteError);
  }
  if (::rename(tempPath.c_str(), path.c_str()) != 0) return fail("\n\ncan't rename " + tempPath + " to " + path);
  guard.release();
  return XmpMergeOutcome::Merged;
}

bool writeXMPtoJPG(const char* path, bool deleteSidecar) {
  if (path == nullptr) return false;
  return mergeXmpIntoJpeg(path, deleteSidecar, nullptr) != XmpMergeOutcome::Failed;
}
