/*
 * Burns small generated trees through LibburnRecorder onto "stdio:" targets, which are ordinary
 * files, and reads the resulting ISO images back. A DiscImage gathers pairs of disc path and
 * source path; a drive is opened, a track is made from the image, the write is started, and busy
 * is polled until it ends. Only then does wroteWell tell whether the data was written. The failure
 * tests check that the error text reaches the caller and that a missing source or a cancelled
 * write does not pass as a good disc.
 */
#include "share/platform/discrecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include "tests/support/iso_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

// ok stays false on each early return of writeImage, and error then holds the text from the step
// that failed.
struct WriteResult {
    bool ok = false;
    std::string error;
};

// Writes `image` to the image file `target` as the burn's controller does:
// open the stdio drive, make the track, start, poll until idle.
WriteResult writeImage(DiscRecorder& recorder, DiscImage& image, const std::string& target) {
    WriteResult result;
    std::unique_ptr<RecorderDrive> drive = recorder.openDrive("stdio:" + target, &result.error);
    if (!drive) return result;
    std::unique_ptr<DiscTrack> track = recorder.makeTrack(image, &result.error);
    if (!track) return result;
    if (!drive->startWrite(*track, &result.error)) return result;
    double fraction = 0;
    while (drive->busy(&fraction)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An idle drive only means that the write is over, as it also is after a cancel; success has
    // to be asked for separately.
    result.ok = drive->wroteWell(&result.error);
    return result;
}

// Steps of 7 run through all 256 byte values before repeating, and different seeds differ at every
// position, so swapped or shifted contents show. Seed 'a' gives 97, 104, 111.
std::string bytes(char seed, size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7);
    return out;
}

}  // namespace

TEST(DiscRecorder, WritesTheTreeToAnImageFileThatReadsBack) {
    TempFolder src;
    src.makeFolder("2024/0301");
    src.write("2024/0301/a.jpg", bytes('a', 3000));
    src.write("2024/0301/b.cr2", bytes('b', 5000));
    src.write("top.txt", bytes('t', 10));
    // 154 characters, more than the 64 that the Joliet standard allows, so finding the full name
    // again depends on Rock Ridge.
    const std::string longName = std::string(150, 'n') + ".jpg";
    src.write(longName, bytes('l', 100));
    ASSERT_EQ(::symlink("2024/0301/a.jpg", src.file("link.jpg").c_str()), 0);

    std::string error;
    std::unique_ptr<DiscImage> image = DiscImage::create("57A_001", &error);
    ASSERT_TRUE(image) << error;
    struct Add {
        const char* relative;
        std::string source;
    };
    const Add adds[] = {
        {"2024/0301/a.jpg", src.file("2024/0301/a.jpg")},
        {"2024/0301/b.cr2", src.file("2024/0301/b.cr2")},
        {"/2024/0301/a.jpg", src.file("top.txt")},  // the same name again is kept as it was
        {"top.txt", src.file("top.txt")},
        {"link.jpg", src.file("link.jpg")},
    };
    for (const Add& a : adds) ASSERT_TRUE(image->addFile(a.relative, a.source, &error)) << a.relative << ": " << error;
    ASSERT_TRUE(image->addFile(longName, src.file(longName), &error)) << error;
    // Six adds succeeded but one repeated a path: the leading slash makes no difference, so
    // "/2024/0301/a.jpg" meets the existing entry. The contents check further down expects its
    // first 3000 bytes, not the 10 of top.txt.
    EXPECT_EQ(image->fileCount(), 5);

    TempFolder out;
    LibburnRecorder recorder;
    std::string target = out.file("disc.iso");
    std::unique_ptr<RecorderDrive> probe = recorder.openDrive("stdio:" + target, &error);
    ASSERT_TRUE(probe) << error;
    MediumInfo medium = probe->medium();
    EXPECT_EQ(medium.profile, 0xFFFF);
    // Nothing has been written to the target yet, so it counts as an empty medium.
    EXPECT_EQ(medium.status, MediumStatus::Blank);
    // Gives up this drive before writeImage opens the same target again.
    probe.reset();

    WriteResult written = writeImage(recorder, *image, target);
    ASSERT_TRUE(written.ok) << written.error;

    IsoContents disc = readIsoImage(target);
    ASSERT_TRUE(disc.ok) << disc.error;
    EXPECT_EQ(disc.volumeId, "57A_001");
    EXPECT_TRUE(disc.rockRidge);
    EXPECT_TRUE(disc.joliet);
    EXPECT_EQ(disc.fileBytes("2024/0301/a.jpg"), bytes('a', 3000));
    EXPECT_EQ(disc.fileBytes("2024/0301/b.cr2"), bytes('b', 5000));
    EXPECT_EQ(disc.fileBytes("top.txt"), bytes('t', 10));
    EXPECT_EQ(disc.fileBytes(longName), bytes('l', 100));
    ASSERT_EQ(disc.entries.count("link.jpg"), 1u);
    // The link is stored as a link, with its target text as it was, and not as a copy of the
    // picture it points to.
    EXPECT_EQ(disc.entries["link.jpg"].kind, IsoEntry::Kind::Link);
    EXPECT_EQ(disc.entries["link.jpg"].bytes, "2024/0301/a.jpg");
    // The folders are 2024 and 2024/0301; the link counts among the five files.
    EXPECT_EQ(disc.entries.size(), 7u);  // 2 folders, 5 files
}

TEST(DiscRecorder, AFileGoneBeforeTheWriteFailsItWithTheReason) {
    TempFolder src;
    src.write("a.jpg", bytes('a', 4000));
    src.write("b.jpg", bytes('b', 4000));
    std::string error;
    std::unique_ptr<DiscImage> image = DiscImage::create("Disc_001", &error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->addFile("a.jpg", src.file("a.jpg"), &error)) << error;
    ASSERT_TRUE(image->addFile("b.jpg", src.file("b.jpg"), &error)) << error;
    // Removed only after addFile accepted it, so the loss has to be noticed later, on the way to
    // the disc.
    ASSERT_EQ(::unlink(src.file("b.jpg").c_str()), 0);

    TempFolder out;
    LibburnRecorder recorder;
    WriteResult written = writeImage(recorder, *image, out.file("disc.iso"));
    EXPECT_FALSE(written.ok) << "a picture filled with zeros must not pass as burned";
    // The message must name the source path, so the user can tell which file was lost.
    EXPECT_TRUE(fvtest::contains(written.error, src.file("b.jpg"))) << written.error;
}

TEST(DiscRecorder, WhatCannotBeOpenedOrAddedGivesTheLibrarysMessage) {
    TempFolder src;
    std::string error;
    std::unique_ptr<DiscImage> image = DiscImage::create("Disc_001", &error);
    ASSERT_TRUE(image) << error;
    EXPECT_FALSE(image->addFile("gone.jpg", src.file("gone.jpg"), &error));
    // This is the library's own wording, passed on unchanged; a different wording there would fail
    // the test.
    EXPECT_EQ(error, "The file does not exist in the filesystem");
    EXPECT_EQ(image->fileCount(), 0);

    LibburnRecorder recorder;
    error.clear();
    EXPECT_FALSE(recorder.openDrive("stdio:" + src.file("no/such/folder/disc.iso"), &error));
    EXPECT_TRUE(fvtest::contains(error, "directory")) << error;
}

TEST(DiscRecorder, AWriteRightAfterACancelledOneIsWrittenOrFailsButNeverPassesUnwritten) {
    TempFolder src;
    src.write("a.jpg", bytes('a', 6000));
    std::string error;
    std::unique_ptr<DiscImage> image = DiscImage::create("Disc_001", &error);
    ASSERT_TRUE(image) << error;
    ASSERT_TRUE(image->addFile("a.jpg", src.file("a.jpg"), &error)) << error;

    TempFolder out;
    // Declared outside the block, so one recorder serves both writes, while the cancelled drive
    // and track are destroyed before the second begins.
    LibburnRecorder recorder;
    {
        std::unique_ptr<RecorderDrive> drive = recorder.openDrive("stdio:" + out.file("cancelled.iso"), &error);
        ASSERT_TRUE(drive) << error;
        std::unique_ptr<DiscTrack> track = recorder.makeTrack(*image, &error);
        ASSERT_TRUE(track) << error;
        ASSERT_TRUE(drive->startWrite(*track, &error)) << error;
        drive->cancel();
        while (drive->busy(nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The verdict is ignored because a file this small may be finished before the cancel takes
        // effect; either outcome is fine here.
        drive->wroteWell(&error);
    }
    // libburn may still wind the cancelled write up; the next one must not
    // be taken as written unless it was.
    WriteResult next = writeImage(recorder, *image, out.file("next.iso"));
    ASSERT_TRUE(next.ok) << next.error;
    // Reads the file itself, so an ok reported for a write that never happened would be caught
    // here.
    IsoContents disc = readIsoImage(out.file("next.iso"));
    ASSERT_TRUE(disc.ok) << disc.error;
    EXPECT_EQ(disc.volumeId, "Disc_001");
    EXPECT_EQ(disc.fileBytes("a.jpg"), bytes('a', 6000));
}
