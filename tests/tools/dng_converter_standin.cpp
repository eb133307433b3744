// Stand-in for the DNG converter in tests. It takes the argument list the
// engine builds:
//   PROGRAM [OPTION...] -d OUTDIR FILE...
// and writes OUTDIR/<stem>.dng for every FILE (the raw's bytes, behind a small
// marker). Environment variables make it misbehave the ways a real converter
// can, so the engine's handling of each can be tested:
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
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

bool writeDng(const std::string &raw, const std::string &outdir) {
  std::ifstream in(raw, std::ios::binary);
  if (!in) return false;
  std::ofstream out(outdir + "/" + stem(baseName(raw)) + ".dng", std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << "DNG-STANDIN\n";
  out << in.rdbuf();
  return static_cast<bool>(out.flush());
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

  const std::string bad = env("FVDNG_BAD");
  const std::string unsupported = env("FVDNG_UNSUPPORTED");
  const std::string skip = env("FVDNG_SKIP");
  for (const std::string &file : files) {
    const std::string name = baseName(file);
    if (!bad.empty() && name == bad) return reportFile("Error while converting file: ", file);
    if (!unsupported.empty() && name == unsupported) return reportFile("Not a supported raw file: ", file);
    if (!skip.empty() && name == skip) continue;
    if (!writeDng(file, outdir)) {
      std::fprintf(stderr, "cannot convert %s\n", file.c_str());
      return 3;
    }
  }
  return 0;
}
