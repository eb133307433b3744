// The ticked keyword entries reach every sidecar of an ingestion, and only
// those the keyword outline shows: stored lines it cannot place (a malformed
// line and every line after it) are kept in the Master but give no keywords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

// The two lists of a sidecar, as the metadata template carries them.
const char kTemplate[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\"\n"
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "<dc:subject><rdf:Bag><rdf:li>{@keywords}</rdf:li></rdf:Bag></dc:subject>\n"
    "</rdf:Description>\n"
    "<rdf:Description rdf:about=\"\"\n"
    " xmlns:mediapro=\"http://ns.iview-multimedia.com/mediapro/1.0/\">\n"
    "<mediapro:CatalogSets><rdf:Bag><rdf:li>{@catalogsets}</rdf:li></rdf:Bag></mediapro:CatalogSets>\n"
    "</rdf:Description>\n"
    "</rdf:RDF>\n"
    "</x:xmpmeta>\n";

std::string ingestAndReadSidecar(MacroFixtureScope& macros, const FakeMacroEnvironment::Values& vocabulary) {
    macros.env->masterProps["Vocabulary"] = vocabulary;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    EXPECT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", "raw", 1700000000));
    tmp.write("template.xmp", kTemplate);
    const std::string templ = tmp.file("template.xmp");
    const JobOutcome out =
        runJob(IngestionArgsBuilder(card, tmp.file("dest")).set(kArgSidecarTemplate, templ).build(), card);
    EXPECT_TRUE(out.ok) << out.log;
    return TempFolder::read(tmp.file("dest/IMG_0001.xmp"));
}

TEST(IngestionVocabularyTest, SidecarsCarryOnlyTheTickedEntriesTheOutlineShows) {
    MacroFixtureScope macros;
    // The outline shows Catalog Sets > Trips (ticked) and stops at the level
    // jump: Deep, the Keywords group and its ticked Night are kept, not shown.
    const std::string sidecar = ingestAndReadSidecar(
        macros, {std::string("01  Catalog Sets"), std::string("02* Trips"), std::string("04* Deep"),
                 std::string("01 +Keywords"), std::string("02* Night")});
    EXPECT_TRUE(contains(sidecar, "<mediapro:CatalogSets><rdf:Bag><rdf:li>Trips</rdf:li></rdf:Bag>")) << sidecar;
    EXPECT_TRUE(contains(sidecar, "<dc:subject><rdf:Bag><rdf:li></rdf:li></rdf:Bag></dc:subject>")) << sidecar;
    EXPECT_FALSE(contains(sidecar, "Night")) << sidecar;
    EXPECT_FALSE(contains(sidecar, "Deep")) << sidecar;

    // A sound vocabulary gives every ticked entry, each in its list.
    const std::string sound = ingestAndReadSidecar(
        macros, {std::string("01  Catalog Sets"), std::string("02* Trips"), std::string("03* Deep"),
                 std::string("01 +Keywords"), std::string("02* Night")});
    EXPECT_TRUE(contains(sound, "<rdf:li>Trips</rdf:li>\n<rdf:li>Trips|Deep</rdf:li>")) << sound;
    EXPECT_TRUE(contains(sound, "<dc:subject><rdf:Bag><rdf:li>Night</rdf:li></rdf:Bag>")) << sound;
}

}  // namespace
