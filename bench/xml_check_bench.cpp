// The XML well-formedness check every sidecar and merged packet passes, and
// the template reader a run's sidecars are built with, on one start tag of
// many attributes (a damaged or crafted template, 1-3 MB) and on a packet
// of a raw developer's size as a control:
//   attributes_N     N attributes on one element, every other one in a
//                    namespace (names and namespace-and-local-name pairs
//                    told apart);
//   declarations_N   N namespace declarations on one element, each with an
//                    attribute in its namespace (prefix look-ups);
//   developer_packet one description of 60 attributes and 2,000 fields.
// One attribute a line, as the template reader's line limit asks.
//
//   xml_check_bench [--rounds R] [--shape NAME]
//
// After one warm-up pass, each round times every shape once; the median,
// minimum and maximum time per shape and step are printed, then the
// process's peak resident memory.
//
// Goal: each shape within 0.5 s a step (the time of reading a few MB, not of
// its attributes times their number).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "share/FVP/xmp/sidecar_template.h"
#include "share/FVP/xmp/xml_wellformed.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\"\n"
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n";
const std::string kTail = "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";

std::string manyAttributes(int count) {
  std::string text = kHead;
  for (int i = 0; i < count; ++i) text += (i % 2 == 0 ? " a" : " dc:a") + std::to_string(i / 2) + "=\"1\"\n";
  return text + ">\n" + kTail;
}

std::string manyDeclarations(int count) {
  std::string text = kHead;
  for (int i = 0; i < count; ++i) {
    const std::string prefix = "p" + std::to_string(i);
    text += " xmlns:" + prefix + "=\"u:" + std::to_string(i) + "\"\n " + prefix + ":a=\"1\"\n";
  }
  return text + ">\n" + kTail;
}

std::string developerPacket() {
  std::string text = kHead + " xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n";
  for (int i = 0; i < 60; ++i) text += " crs:Setting" + std::to_string(i) + "=\"+0.50\"\n";
  text += ">\n";
  for (int i = 0; i < 2000; ++i) {
    text += " <dc:field" + std::to_string(i) + "><rdf:Alt><rdf:li xml:lang=\"x-default\">value &amp; " +
            std::to_string(i) + "</rdf:li></rdf:Alt></dc:field" + std::to_string(i) + ">\n";
  }
  return text + kTail;
}

struct Shape {
  std::string name;
  std::string text;
  std::vector<double> check;
  std::vector<double> reader;
};

template <typename Step>
double timed(Step step) {
  const Clock::time_point start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void runOnce(Shape& shape) {
  std::string problem;
  shape.check.push_back(timed([&] { problem = xmlWellFormednessProblem(shape.text); }));
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: refused (%s)\n", shape.name.c_str(), problem.c_str());
    std::exit(1);
  }
  std::string doc;
  shape.reader.push_back(timed([&] { sidecarDocumentFromTemplate(shape.text, std::string(), doc); }));
  if (doc.empty()) {
    std::fprintf(stderr, "%s: no document from the template\n", shape.name.c_str());
    std::exit(1);
  }
}

void print(const char* step, const Shape& shape, const std::vector<double>& seconds) {
  std::printf("%-18s %-10s %10zu %12.6f %12.6f %12.6f\n", shape.name.c_str(), step, shape.text.size(),
              bench::median(seconds), *std::min_element(seconds.begin(), seconds.end()),
              *std::max_element(seconds.begin(), seconds.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--rounds R] [--shape NAME]\n", argv[0]);
      return 2;
    }
  }
  std::vector<Shape> shapes;
  const auto add = [&](const std::string& name, auto build) {
    if (only.empty() || only == name) shapes.push_back({name, build(), {}, {}});
  };
  add("attributes_100000", [] { return manyAttributes(100000); });
  add("attributes_200000", [] { return manyAttributes(200000); });
  add("declarations_50000", [] { return manyDeclarations(50000); });
  add("developer_packet", [] { return developerPacket(); });
  if (shapes.empty()) {
    std::fprintf(stderr, "no shape named %s\n", only.c_str());
    return 2;
  }
  for (Shape& shape : shapes) {
    runOnce(shape);  // warm-up
    shape.check.clear();
    shape.reader.clear();
  }
  for (int round = 0; round < rounds; ++round) {
    for (Shape& shape : shapes) runOnce(shape);
  }

  std::printf("%-18s %-10s %10s %12s %12s %12s\n", "shape", "step", "bytes", "median s", "min s", "max s");
  for (const Shape& shape : shapes) {
    print("check", shape, shape.check);
    print("template", shape, shape.reader);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
