// The macro engine as the application runs it: values from the shell services
// and the presets' property sets, Exif fields from the image reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "share/FVP/macro/macro.h"
#include "share/util/proper.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tiff_builder.h"

namespace {

class MacroDefaultsTest : public ::testing::Test {
 protected:
  // The members are built before this body and still exist while the destructor body runs, so both
  // state resets happen with the host and the property sets alive. tzset makes the new TZ take
  // effect. Null for the environment and the reader selects the application's own ones.
  MacroDefaultsTest() {
    setenv("TZ", "UTC", 1);
    tzset();
    macroSetEnvironment(nullptr);
    macroSetImageFieldReader(nullptr);
    macroResetState();
  }
  ~MacroDefaultsTest() override { macroResetState(); }

  // The datetime given here differs from the Exif date used below, so a result of 20230714 shows
  // that the image's date won. The path is a bare pointer: the caller's string must outlive the
  // call.
  std::string expand(const std::string& templ, const char* path = nullptr, bool xml = false) {
    MacroInput in;
    in.filename = "IMG_0042";
    in.datetime = "20240101_000000";
    in.path = path;
    in.xml = xml;
    return macroExpand(templ, in);
  }

  FakeShellHost host;
  PropSetPtr master = PropRead("Preset_Master", nullptr);
  PropSetPtr photographer = PropRead("Preset_Photographer", nullptr);
  PropSetPtr content = PropRead("Preset_Content", nullptr);
  PropSetPtr rights = PropRead("Preset_Rights", nullptr);
};

TEST_F(MacroDefaultsTest, ValuesComeFromTheShellAndThePresets) {
  // Without a Master preset nothing expands.
  EXPECT_EQ(expand("{@filename}"), "{@filename}");

  host.setMasterPropSet(master.get());
  PropPutStr(master.get(), "FilenamePrefix", 0, "DSC");
  PropPutStr(master.get(), "qf_Subject", 0, "wedding");
  for (const char* v : {"01  Keywords", "02* Bride & Groom"}) PropPutStr(master.get(), "Vocabulary", -1, v);
  // Start 1 with length -1 takes all of DSC and the fourth argument appends "_"; start -4 leaves
  // 0042 of IMG_0042. The name qf.subject finds qf_Subject: the dot becomes an underscore and case
  // is ignored.
  EXPECT_EQ(expand("{@prefix,1,-1,_}{@filename,-4}-{@qf.subject}"), "DSC_0042-wedding");
  EXPECT_EQ(expand("{@keywords}", nullptr, true), "Bride &amp; Groom");

  // The metadata presets are needed for {@iptc.} macros.
  EXPECT_EQ(expand("{@iptc.creator}"), "{@iptc.creator}");
  host.setMetadataPropSet(MetadataKind::Photographer, photographer.get());
  host.setMetadataPropSet(MetadataKind::Content, content.get());
  host.setMetadataPropSet(MetadataKind::Rights, rights.get());
  PropPutStr(photographer.get(), "Creator", 0, "Jane");
  PropPutStr(rights.get(), "Creator", 0, "not used: the Photographer set comes first");
  PropPutStr(rights.get(), "Copyright", 0, "(c) Jane");
  EXPECT_EQ(expand("{@iptc.Creator}/{@iptc.copyright}/{@iptc.city}"), "Jane/(c) Jane/");
}

TEST_F(MacroDefaultsTest, ExifFieldsComeFromTheImageReader) {
  host.setMasterPropSet(master.get());
  fvtest::TiffBuilder tiff(true);
  // Tags 271 and 272 are Make and Model; 36867 in the Exif directory is DateTimeOriginal.
  tiff.ifd0().ascii(271, "Canon").ascii(272, "Canon EOS 5D");
  tiff.ifd0().exif().ascii(36867, "2023:07:14 18:30:05");
  fvtest::JpegOptions options;
  options.exifTiff = tiff.build();
  TempFolder dir;
  const std::string image = dir.file("IMG_0042.JPG");
  ASSERT_TRUE(fvtest::writeBytes(image, fvtest::buildJpeg(options)));

  EXPECT_EQ(expand("{@exif.Model}|{@exif.MakeFirstWord}|{@datetimeany}|{@datetimeanyweekday}",
                   image.c_str()),
            "Canon EOS 5D|Canon|20230714_183005|Friday");
  const char* t = read_EXIF_datetime(image.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "20230714_183005");

  // A file the reader cannot read gives empty values, not literal macros.
  const std::string broken = dir.file("broken.JPG");
  dir.write("broken.JPG", "");
  EXPECT_EQ(expand("[{@exif.Model}]", broken.c_str()), "[]");
}

}  // namespace
