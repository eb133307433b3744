// Which media a burn asks for and which inserted media it takes.
#include <gtest/gtest.h>

#include "app/burn/burnmedia.h"
#include "share/FVP/burn/burner.h"

namespace {

// Sets the size alone and leaves the folders empty, so the media choice is tested on byte totals
// and the number of discs.
Disc discOf(std::int64_t bytes) {
    Disc d;
    d.bytes = bytes;
    return d;
}

}  // namespace

// Media 1 means a CD or a DVD will do, and 2 means DVD only. The limit is decimal and inclusive:
// 600,000,000 bytes gives 1, and 600,000,001 gives 2.
TEST(BurnMedia, OneDiscUpTo600MBTakesACdAnythingElseDvds) {
    Disc exact = discOf(600000000);
    Disc over = discOf(600000001);
    EXPECT_EQ(burnMediaFor(1, &exact), 1);
    EXPECT_EQ(burnMediaFor(1, &over), 2);
    // At 1000 bytes each, both would fit on a CD, so the result of 2 comes from the disc count
    // alone.
    Disc two[2] = {discOf(1000), discOf(1000)};
    EXPECT_EQ(burnMediaFor(2, two), 2);

    // The second argument is the media value and the third the number of discs, which appears in
    // the text.
    EXPECT_EQ(burnNotice("Primary Folders", 1, 1), "Burning Primary Folders will require 1 CD or DVD.");
    EXPECT_EQ(burnNotice("Selected Folders", 2, 3), "Burning Selected Folders will require 3 DVD(s).");

    // The boundary disc accepts a CD-R; one byte more rejects it.
    const MediumInfo blankCdR{0x09, "CD-R", MediumStatus::Blank};
    EXPECT_EQ(mediumPrompt(burnMediaFor(1, &exact), blankCdR), nullptr);
    EXPECT_STREQ(mediumPrompt(burnMediaFor(1, &over), blankCdR), "Disc is not a writable DVD.");
}

TEST(BurnMedia, InsertedMediaAreCheckedByProfileAndStatus) {
    const char* cdOrDvd = "Disc is not a writable CD or DVD.";
    const char* dvd = "Disc is not a writable DVD.";
    struct Case {
        const char* what;
        MediumInfo medium;
        const char* promptMedia1;  // null: accepted
        const char* promptMedia2;
    };
    // A CD must be blank, and then suits media 1 only. An appendable CD-R is refused like a closed
    // one, so nothing is added to a used disc. An empty drive gets the same prompt as an
    // unsuitable disc.
    const Case cases[] = {
        {"blank CD-R", {0x09, "CD-R", MediumStatus::Blank}, nullptr, dvd},
        {"blank CD-RW", {0x0A, "CD-RW", MediumStatus::Blank}, nullptr, dvd},
        {"DVD-ROM", {0x10, "DVD-ROM", MediumStatus::Full}, cdOrDvd, dvd},
        {"blank DVD-R", {0x11, "DVD-R sequential recording", MediumStatus::Blank}, nullptr, nullptr},
        {"DVD-RW restricted overwrite", {0x13, "DVD-RW restricted overwrite", MediumStatus::Blank}, nullptr, nullptr},
        {"DVD+RW", {0x1A, "DVD+RW", MediumStatus::Blank}, nullptr, nullptr},
        {"blank DVD+R", {0x1B, "DVD+R", MediumStatus::Blank}, nullptr, nullptr},
        {"image file", {0xFFFF, "stdio file", MediumStatus::Blank}, nullptr, nullptr},
        {"used CD-R, open", {0x09, "CD-R", MediumStatus::Appendable}, cdOrDvd, dvd},
        {"used CD-R, closed", {0x09, "CD-R", MediumStatus::Full}, cdOrDvd, dvd},
        {"written DVD+R", {0x1B, "DVD+R", MediumStatus::Full}, cdOrDvd, dvd},
        {"no disc", {0x00, "", MediumStatus::Empty}, cdOrDvd, dvd},
    };
    for (const Case& c : cases) {
        const char* got1 = mediumPrompt(1, c.medium);
        const char* got2 = mediumPrompt(2, c.medium);
        // Null stands for acceptance, so both sides swap it for a word that reads clearly when a
        // case fails.
        EXPECT_STREQ(got1 ? got1 : "accepted", c.promptMedia1 ? c.promptMedia1 : "accepted") << c.what;
        EXPECT_STREQ(got2 ? got2 : "accepted", c.promptMedia2 ? c.promptMedia2 : "accepted") << c.what;
    }
    // A media value other than 1 or 2 is refused even with a blank DVD+R, which both of those
    // accept.
    EXPECT_STREQ(mediumPrompt(3, {0x1B, "DVD+R", MediumStatus::Blank}), "Wrong type of disc.");
}
