#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/FVP/xmp/sidecar.h"
#include "share/imagefile/jpegverify.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kTemplate = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";

std::string jpegText() {
  const fvtest::Bytes jpeg = fvtest::buildJpeg({});
  return std::string(jpeg.begin(), jpeg.end());
}

// A raw and a JPEG of one shot share their name, so they share one sidecar
// name: the raw's sidecar must survive the JPEG's merge, while a lone JPEG's
// own sidecar goes into the JPEG and disappears.
TEST(SidecarPairTest, RawAndJpegPairKeepsTheRawSidecar) {
  FakeShellHost host;
  MacroFixtureScope macros;
  macros.env->content["Keywords"] = "pair; test";
  sidecarResetCache();

  TempFolder tmp;
  const std::string card = tmp.file("card");
  ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", "Make=Canon\n", 1700000000));
  ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", jpegText(), 1700000000));
  ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", jpegText(), 1700000100));
  const std::string dest = tmp.file("dest");
  const JobOutcome out = runJob(fvtest::IngestionArgsBuilder(card, dest)
                                    .set(kArgSidecarTemplate, kTemplate)
                                    .set(kArgXmpToJpeg, "1")
                                    .set(kArgNameFormat, "{@filename}")
                                    .build(),
                                card);
  ASSERT_TRUE(out.ok) << out.log;
  EXPECT_EQ(fvtest::listTree(dest),
            (std::vector<std::string>{"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.xmp", "IMG_0002.JPG"}));

  for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
    const std::string jpeg = dest + "/" + name;
    EXPECT_TRUE(checkjpeg(jpeg.c_str())) << name;
    const ExiftoolReading r = readWithExiftool(jpeg);
    ASSERT_EQ(r.tags.count("XMP-dc:Subject"), 1u) << name << "\n" << r.output;
    EXPECT_EQ(r.tags.at("XMP-dc:Subject"), "pair, test") << name;
  }
  const ExiftoolReading sidecar = readWithExiftool(dest + "/IMG_0001.xmp");
  EXPECT_EQ(sidecar.problems, "");
  EXPECT_EQ(sidecar.tags.at("XMP-dc:Subject"), "pair, test");
}

}  // namespace
