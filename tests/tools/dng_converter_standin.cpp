// Stand-in for the DNG converter in tests. It takes the argument list the
// engine builds:
//   PROGRAM [OPTION...] -d OUTDIR FILE...
// and writes OUTDIR/<stem>.dng for every FILE: a TIFF with DNGVersion and
// OriginalRawFileName (the raw's name) in its directory whose picture is the
// raw's bytes, followed by a small marker and the raw's bytes again.
// Environment variables make it misbehave the ways a real converter can, so
// the engine's handling of each can be tested:
//   FVDNG_LOG=PATH           append one line per run: the arguments, then the
//                            descriptors open in this process ("fds: 0 1 2")
//   FVDNG_BAD=NAME           stop at the file whose name is NAME and report
//                            "Error while converting file: "<path>"", exit 1
//   FVDNG_UNSUPPORTED=NAME   the same with "Not a supported raw file: "<path>""
//   FVDNG_EXIT=CODE          exit with CODE at once, writing nothing
//   FVDNG_UNKNOWN_FILE=1     report an error for a file it was not given
//   FVDNG_SLEEP=1            sleep until killed
//   FVDNG_FLOOD=BYTES        write BYTES of noise to stderr first, then go on
//   FVDNG_SKIP=NAME          write no output for NAME, yet succeed
//   FVDNG_TINY=1             write 20 bytes of text as every DNG, yet succeed
//   FVDNG_SUBFOLDER=1        also leave a folder holding a file in OUTDIR
//   FVDNG_SWAP=1             write each raw's DNG under the next raw's name
//   FVDNG_LINK=DIR           write each DNG into DIR and leave a symbolic link
//                            to it in OUTDIR, yet succeed
//   FVDNG_HARDLINK=DIR       the same with a hard link
//   FVDNG_ORIGINAL=FORM      name the raw in OriginalRawFileName as FORM says:
//                            "lower" in lower case, "folder" behind a folder
//   FVDNG_CHILD=PATH         leave a child behind (its pid written to PATH)
//                            that holds every DNG open and, once the DNG has
//                            left OUTDIR, goes on appending to it
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string env(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

std::string baseName(const std::string &path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stem(const std::string &name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string openDescriptors() {
  std::string list;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return list;
  const int own = dirfd(dir);
  std::vector<int> fds;
  while (const dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) list += " " + std::to_string(fd);
  return list;
}

void logRun(int argc, char **argv) {
  const std::string path = env("FVDNG_LOG");
  if (path.empty()) return;
  const std::string fds = openDescriptors();  // before the log itself is opened
  std::ofstream log(path, std::ios::app);
  for (int i = 1; i < argc; ++i) log << (i > 1 ? "\t" : "") << argv[i];
  log << "\tfds:" << fds << "\n";
}

// A little-endian TIFF whose directory carries DNGVersion 1.4.0.0 and the
// name of the raw, and whose picture is one row of 8-bit grey pixels: the
// raw's bytes, so DNGs of different raws hold different pictures.
std::string dngOf(const std::string &rawName, const std::string &rawBytes) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  constexpr uint32_t kEntries = 11;
  constexpr uint32_t kNameAt = 8 + 2 + kEntries * 12 + 4;
  const uint32_t nameCount = static_cast<uint32_t>(rawName.size() + 1);
  const uint32_t pixelsAt = (kNameAt + nameCount + 1) & ~1u;
  const uint32_t width = static_cast<uint32_t>(rawBytes.empty() ? 1 : rawBytes.size());
  const Entry entries[kEntries] = {
      {256, 4, 1, width},    {257, 3, 1, 1},        {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
      {273, 4, 1, pixelsAt}, {277, 3, 1, 1},        {278, 3, 1, 1}, {279, 4, 1, width},
      {50706, 1, 4, 0x00000401},   // bytes 1 4 0 0
      {50827, 2, nameCount, kNameAt},
  };
  std::string out("II*\0", 4);
  const auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(8, 4);
  put(kEntries, 2);
  for (const Entry &e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    put(e.value, 4);
  }
  put(0, 4);   // no next directory
  out += rawName;
  out.resize(pixelsAt, '\0');
  out += rawBytes.empty() ? std::string(1, '\0') : rawBytes;
  out += "DNG-STANDIN\n";
  out += rawBytes;
  return out;
}

// Writes the DNG of `raw` into `outdir` under the name of `nameOf`; with a
// link folder, writes it there and links it into `outdir`.
bool writeDng(const std::string &raw, const std::string &nameOf, const std::string &outdir) {
  std::ifstream in(raw, std::ios::binary);
  if (!in) return false;
  const std::string rawBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string dngName = stem(baseName(nameOf)) + ".dng";
  const std::string symbolic = env("FVDNG_LINK"), hard = env("FVDNG_HARDLINK");
  const std::string elsewhere = !symbolic.empty() ? symbolic : hard;
  const std::string written = (elsewhere.empty() ? outdir : elsewhere) + "/" + dngName;
  std::ofstream out(written, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (!elsewhere.empty()) {
    const std::string link = outdir + "/" + dngName;
    if (!symbolic.empty() ? symlink(written.c_str(), link.c_str()) != 0 : ::link(written.c_str(), link.c_str()) != 0)
      return false;
  }
  if (!env("FVDNG_TINY").empty()) {
    out << "not a DNG, 20 bytes.";
  } else {
    std::string original = baseName(raw);
    const std::string form = env("FVDNG_ORIGINAL");
    if (form == "lower") std::transform(original.begin(), original.end(), original.begin(), ::tolower);
    if (form == "folder") original = "C:\\DCIM\\100CANON\\" + original;
    out << dngOf(original, rawBytes);
  }
  return static_cast<bool>(out.flush());
}

// A process left behind in the converter's process group: it holds every
// DNG open and, once a DNG's name has left `outdir` (the caller took it),
// appends to it, for at most 20 seconds.  Its pid goes to `pidPath`.
void leaveWriterBehind(const std::string &pidPath, const std::string &outdir, const std::vector<std::string> &files) {
  const pid_t child = fork();
  if (child < 0) return;
  if (child > 0) {
    std::ofstream(pidPath) << child << "\n";
    return;
  }
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<std::pair<std::string, int>> dngs;
  for (const std::string &file : files) {
    const std::string path = outdir + "/" + stem(baseName(file)) + ".dng";
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) dngs.emplace_back(path, fd);
  }
  const time_t end = time(nullptr) + 20;
  while (time(nullptr) < end) {
    for (const auto &[path, fd] : dngs) {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 && write(fd, "late\n", 5) != 5) _exit(1);
    }
    usleep(5000);
  }
  _exit(0);
}

int reportFile(const char *message, const std::string &path) {
  std::fprintf(stderr, "%s\"%s\"\n", message, path.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  logRun(argc, argv);

  if (const std::string flood = env("FVDNG_FLOOD"); !flood.empty()) {
    const std::string noise(1024, 'x');
    for (long left = std::atol(flood.c_str()); left > 0; left -= static_cast<long>(noise.size()))
      std::fwrite(noise.data(), 1, std::min<long>(left, static_cast<long>(noise.size())), stderr);
  }
  if (const std::string code = env("FVDNG_EXIT"); !code.empty()) return std::atoi(code.c_str());
  if (!env("FVDNG_SLEEP").empty()) {
    for (;;) pause();
  }

  std::string outdir;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (outdir.empty() && std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
      outdir = argv[++i];
    } else if (!outdir.empty()) {
      files.emplace_back(argv[i]);
    }
  }
  if (outdir.empty()) {
    std::fprintf(stderr, "usage: %s [options] -d outdir files...\n", argv[0]);
    return 2;
  }
  if (!env("FVDNG_UNKNOWN_FILE").empty())
    return reportFile("Error while converting file: ", "/nonexistent/folder/NOTGIVEN.CR2");

  if (!env("FVDNG_SUBFOLDER").empty()) {
    const std::string folder = outdir + "/work";
    mkdir(folder.c_str(), 0777);
    std::ofstream(folder + "/state") << "converter state\n";
  }
  const std::string bad = env("FVDNG_BAD");
  const std::string unsupported = env("FVDNG_UNSUPPORTED");
  const std::string skip = env("FVDNG_SKIP");
  const bool swap = !env("FVDNG_SWAP").empty();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string &file = files[i];
    const std::string name = baseName(file);
    if (!bad.empty() && name == bad) return reportFile("Error while converting file: ", file);
    if (!unsupported.empty() && name == unsupported) return reportFile("Not a supported raw file: ", file);
    if (!skip.empty() && name == skip) continue;
    if (!writeDng(file, swap ? files[(i + 1) % files.size()] : file, outdir)) {
      std::fprintf(stderr, "cannot convert %s\n", file.c_str());
      return 3;
    }
  }
  if (const std::string pidPath = env("FVDNG_CHILD"); !pidPath.empty()) leaveWriterBehind(pidPath, outdir, files);
  return 0;
}
