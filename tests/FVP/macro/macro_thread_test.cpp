#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/macro/macro.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"

namespace {

// Workers of several card slots expand names at once, each for its own
// image; the engine's one cached image must never hand one worker another's
// fields.
TEST(MacroThreadTest, ConcurrentExpansionsKeepTheirOwnImages) {
  MacroFixtureScope scope;
  TempFolder dir;
  constexpr int kThreads = 4;
  std::vector<std::string> images;
  for (int t = 0; t < kThreads; ++t) {
    images.push_back(dir.file("img" + std::to_string(t)));
    std::ofstream(images.back()) << "Model=camera" << t << "\nDateTimeOriginal=2024:01:0" << (t + 1)
                                 << " 10:00:00\n";
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      MacroInput in;
      in.filename = "IMG_" + std::to_string(t);
      in.path = images[t].c_str();
      const std::string n = std::to_string(t);
      const std::string expected = "camera" + n + "_2024010" + std::to_string(t + 1) + "_IMG_" + n;
      for (int i = 0; i < 200; ++i) {
        if (macroExpand("{@exif.Model}_{@datetimeany,1,8}_{@filename}", in) != expected) ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
