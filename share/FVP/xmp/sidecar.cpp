#include "share/FVP/xmp/sidecar.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "share/FVP/macro/macro.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/macro/macro_xml.h"
#include "share/FVP/xmp/sidecar_report.h"
#include "share/FVP/xmp/sidecar_template.h"
#include "share/FVP/xmp/xml_wellformed.h"
#include "share/util/ec.h"
#include "share/util/readfile.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr const char* kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

bool named(const char* path) { return path != nullptr && *path != '\0'; }

// The text after the last "." of the file name, "" without one.
std::string extensionOf(const char* path) {
  if (path == nullptr) return "";
  const std::string p = path;
  const size_t slash = p.find_last_of('/');
  const size_t dot = p.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return p.substr(dot + 1);
}

// The whole template, read again from its start, is one well-formed XML
// document.
bool templateWellFormed(std::FILE* in) {
  if (std::fseek(in, 0, SEEK_SET) != 0) return false;
  std::string text;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
  return !std::ferror(in) && xmlDocumentWellFormed(text);
}

enum class TemplateResult { Ok, ReadFailed, TooLong, NotWellFormed, DescriptionBeforePacket };

// Reads the template by its line rules (every line end a line feed, no line
// too long), builds the sidecar document from it and the settings block into
// `doc`, and checks that the template is one XML document.
TemplateResult copyTemplate(std::FILE* in, const std::string& settings, std::string& doc) {
  SidecarLineReader reader(in);
  std::string text;
  std::string line;
  for (;;) {
    const auto status = reader.next(line);
    if (status == SidecarLineReader::Status::End) break;
    if (status == SidecarLineReader::Status::ReadError) return TemplateResult::ReadFailed;
    if (status == SidecarLineReader::Status::TooLong) return TemplateResult::TooLong;
    text += line;
  }
  if (sidecarDocumentFromTemplate(text, settings, doc) != TemplateShape::Ok) {
    return TemplateResult::DescriptionBeforePacket;
  }
  // A damaged template (cut short, overwritten) would give every sidecar of
  // the run its damage.
  if (!templateWellFormed(in)) return TemplateResult::NotWellFormed;
  return TemplateResult::Ok;
}

// The last template read, with the settings block it was joined with: an
// ingestion builds every image's sidecar from the same template, so it is
// read once, and read again only when the file or the settings change.
struct TemplateCache {
  std::mutex mutex;
  bool valid = false;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec mtime = {};
  std::string settings;
  std::string doc;
};

TemplateCache& templateCache() {
  static TemplateCache cache;
  return cache;
}

bool sameFileState(const TemplateCache& c, const struct stat& st) {
  return c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

bool cachedTemplate(const char* path, const std::string& settings, std::string& doc) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  TemplateCache& cache = templateCache();
  std::lock_guard lock(cache.mutex);
  if (!cache.valid || cache.path != path || cache.settings != settings || !sameFileState(cache, st)) return false;
  doc = cache.doc;
  return true;
}

void storeTemplate(const char* path, const struct stat& st, const std::string& settings, const std::string& doc) {
  TemplateCache& cache = templateCache();
  std::lock_guard lock(cache.mutex);
  cache.valid = true;
  cache.path = path;
  cache.device = st.st_dev;
  cache.inode = st.st_ino;
  cache.size = st.st_size;
  cache.mtime = st.st_mtim;
  cache.settings = settings;
  cache.doc = doc;
}

}  // namespace

void sidecarResetTemplateCache() {
  TemplateCache& cache = templateCache();
  std::lock_guard lock(cache.mutex);
  cache.valid = false;
  cache.path.clear();
  cache.settings.clear();
  cache.doc.clear();
}

bool sidecar_copy(const char* path_template, const char* path_new_sidecar,
                  const char* path_CRDefaults, const char** msg, const char* cur_filename,
                  const char* cur_datetime, const char* cur_sequence, const char* cur_path,
                  bool* made, const char* cur_relPath) {
  const char* ignored = nullptr;
  if (msg == nullptr) msg = &ignored;
  bool madeLocal = false;
  if (made == nullptr) made = &madeLocal;

  *made = false;
  if (!named(path_template) && !named(path_CRDefaults)) return true;
  *made = true;

  const auto fail = [msg](const char* text, const char* expression, int line) {
    const int err = errno;
    *msg = text;
    ec_push("sidecar_copy", ec_file_name(__FILE__), line, expression, err, 0);
    sidecarFailure(*msg, err);
    return false;
  };

  const char* settings = get_rdf_crs(path_CRDefaults, msg);
  if (settings == nullptr) {
    // get_rdf_crs has reported the failure and set the message.
    ec_push("sidecar_copy", ec_file_name(__FILE__), __LINE__,
            "rdf_crs = get_rdf_crs(path_CRDefaults, msg)", errno, 0);
    return false;
  }

  std::string doc;
  if (!named(path_template)) {
    doc = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"3.1.2-113\">\n<rdf:RDF xmlns:rdf=\"";
    doc += kRdfNamespace;
    doc += "\">\n";
    doc += settings;
    doc += "</rdf:RDF>\n</x:xmpmeta>\n";
  } else if (!cachedTemplate(path_template, settings, doc)) {
    errno = 0;
    // Never waits on a pipe or reads a device without end.
    std::string problem;
    const int fd = openRegularFile(path_template, problem);
    if (fd < 0 && (errno == EISDIR || errno == EINVAL)) {
      errno = 0;
      return fail(kTemplateNotRegular, "in = fopen(path_template, \"r\")", __LINE__);
    }
    File in(fd >= 0 ? fdopen(fd, "r") : nullptr);
    if (!in) {
      if (fd >= 0) ::close(fd);
      return fail("can't open metadata template", "in = fopen(path_template, \"r\")", __LINE__);
    }
    struct stat st;
    const bool known = fstat(fileno(in.get()), &st) == 0;
    errno = 0;
    switch (copyTemplate(in.get(), settings, doc)) {
      case TemplateResult::Ok:
        if (known) storeTemplate(path_template, st, settings, doc);
        break;
      case TemplateResult::NotWellFormed:
        return fail(kTemplateNotWellFormed, "xmlDocumentWellFormed(template)", __LINE__);
      case TemplateResult::TooLong:
        return fail("error reading metadata template -- line too long", "0", __LINE__);
      case TemplateResult::DescriptionBeforePacket:
        return fail("error reading metadata template -- \"<x:xmpmeta ...>\" must be at start of line",
                    "0", __LINE__);
      case TemplateResult::ReadFailed:
        return fail("error reading metadata template", "!ferror(in)", __LINE__);
    }
  }
  doc += "<!-- XMP sidecar constructed by FerrovalePro";
  doc += named(path_template) ? " from template: " + xmlCommentText(path_template)
                              : std::string(" (no template)");
  doc += " -->\n";

  char* processed = nullptr;
  const std::string ext = extensionOf(cur_path);
  errno = 0;
  if (!macro_process_with_data(doc.c_str(), &processed, cur_filename, cur_datetime, cur_sequence,
                               "ABCDEF0123456", "[numberrange not available]", cur_path,
                               ext.c_str(), cur_relPath, true)) {
    return fail("macro translation error",
                "macro_process_with_data(template, &processed, cur_filename, cur_datetime, "
                "cur_sequence, \"ABCDEF0123456\", \"[numberrange not available]\", cur_path, ext, "
                "cur_relPath, 1)",
                __LINE__);
  }
  const std::unique_ptr<char, decltype(&std::free)> text(processed, &std::free);
  // The values of one image (its name, the presets, the vocabulary) are the
  // last thing that could spoil the document; a sidecar no reader could read
  // is never written.
  const std::string problem = xmlWellFormednessProblem(text.get());
  if (!problem.empty()) {
    errno = 0;
    sidecarWarning("XMP sidecar for " + std::string(cur_path != nullptr ? cur_path : "") +
                   " would not be well-formed XML (" + problem + "); not written\n");
    return fail(kSidecarNotWellFormed, "xmlWellFormednessProblem(processed)", __LINE__);
  }

  // Written under a hidden temporary name and named only once complete, so
  // no half-written sidecar ever stands under its name.
  errno = 0;
  std::string temporary;
  const int fd = createTemporaryIn(folderOfPath(path_new_sidecar), temporary);
  if (fd < 0) {
    return fail("can't open sidecar for writing", "out = fopen(path_new_sidecar, \"w\")", __LINE__);
  }
  TemporaryGuard partial(temporary);
  File out(fdopen(fd, "w"));
  if (!out) {
    ::close(fd);
    return fail("can't open sidecar for writing", "out = fopen(path_new_sidecar, \"w\")", __LINE__);
  }
  const size_t length = std::strlen(text.get());
  bool written = std::fputs(text.get(), out.get()) >= 0 && std::fflush(out.get()) == 0;
  struct stat st;
  written = written && fstat(fileno(out.get()), &st) == 0 && static_cast<size_t>(st.st_size) == length;
  const bool closed = std::fclose(out.release()) == 0;
  if (!written || !closed) return fail("error writing sidecar", "fputs(processed, out)", __LINE__);
  // The caller found the name free, but a file may have appeared there
  // since (another slot, another program, the user): it is never replaced,
  // and this sidecar, not made after all, goes with its temporary.
  switch (publishNoReplace(temporary, path_new_sidecar)) {
    case PublishResult::Done:
      partial.published();
      return true;
    case PublishResult::Exists:
      *made = false;
      return true;
    case PublishResult::Failed:
      break;
  }
  return fail("can't open sidecar for writing", "out = fopen(path_new_sidecar, \"w\")", __LINE__);
}
