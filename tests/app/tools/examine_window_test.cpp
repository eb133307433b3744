// The examine window on files the tests build: the report, the thumbnail
// drawn upright, and what happens when a thumbnail cannot be drawn.
// The fixture builders first: one of them has a member that Qt's headers
// would read as their "emit" keyword.
#include "tests/support/jpeg_builder.h"
#include "tests/support/tiff_builder.h"

#include <QImage>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tools/ExamineController.h"
#include "app/tools/ExamineImageView.h"
#include "share/util/proper.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/support/app/screenshot.h"

namespace {

using fvtest::Bytes;
using fvtest::TiffBuilder;

const QColor kLeft(255, 0, 0);
const QColor kRight(0, 0, 255);

// A TIFF whose only picture is an uncompressed RGB strip image, left half
// red and right half blue, in `strips` strips of `rowsPerStrip` rows.
// With 16 bits per sample each colour is the high byte, the low byte noise.
Bytes twoColourTiff(int width, int height, int orientation, int rowsPerStrip, int strips, const std::string &make,
                    int bits = 8, bool bigEndian = false) {
    TiffBuilder tiff(bigEndian);
    auto &ifd = tiff.ifd0();
    ifd.ascii(271, make);
    ifd.longValue(256, static_cast<uint32_t>(width));
    ifd.longValue(257, static_cast<uint32_t>(height));
    const auto b = static_cast<uint16_t>(bits);
    ifd.shorts(258, {b, b, b});
    ifd.shortValue(259, 1);
    ifd.shortValue(262, 2);
    ifd.shortValue(274, static_cast<uint16_t>(orientation));
    ifd.shortValue(277, 3);
    ifd.longValue(278, static_cast<uint32_t>(rowsPerStrip));
    std::vector<Bytes> data;
    for (int s = 0; s < strips; ++s) {
        Bytes strip;
        for (int row = 0; row < rowsPerStrip; ++row)
            for (int x = 0; x < width; ++x) {
                const QColor c = x < width / 2 ? kLeft : kRight;
                for (const int value : {c.red(), c.green(), c.blue()}) {
                    if (bits == 16 && !bigEndian) strip.push_back(0x5A);
                    strip.push_back(static_cast<uint8_t>(value));
                    if (bits == 16 && bigEndian) strip.push_back(0x5A);
                }
            }
        data.push_back(strip);
    }
    ifd.blobs(273, data, 279);
    return tiff.build();
}

// The same file with its last strip's offset moved past the end of the file,
// so that strip cannot be read (little-endian files only).
Bytes withLastStripMissing(Bytes file) {
    const auto get16 = [&](size_t at) { return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8; };
    const auto get32 = [&](size_t at) { return get16(at) | get16(at + 2) << 16; };
    const size_t ifd = get32(4);
    for (uint32_t i = 0; i < get16(ifd); ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (get16(entry) != 273 || get32(entry + 4) < 2) continue;
        const size_t last = get32(entry + 8) + 4 * (get32(entry + 4) - 1);
        for (int k = 0; k < 4; ++k) file[last + k] = 0xF0;
    }
    return file;
}

class ExamineWindowTest : public ::testing::Test {
protected:
    ExamineWindowTest() : env("UTC"), master(PropRead("Preset_Master", nullptr)) {
        env.host.setMasterPropSet(master.get());
    }
    std::string write(const std::string &name, const Bytes &bytes) {
        const std::string path = env.temp.file(name);
        EXPECT_TRUE(fvtest::writeBytes(path, bytes));
        return path;
    }
    std::unique_ptr<ExamineController> examine(const std::string &path) {
        auto window = std::make_unique<ExamineController>();
        window->setPath(QString::fromStdString(path));
        window->show();
        settle();
        return window;
    }
    static int count(const QString &text, const QString &piece) { return text.count(piece); }

    ToolWindowEnv env;
    PropSetPtr master;
};

}  // namespace

TEST_F(ExamineWindowTest, ATextFileGetsEmptyValuesTheReadersErrorAndTheClosingNote) {
    env.temp.write("notes.txt", "just some text, not an image\n");
    const auto window = examine(env.temp.file("notes.txt"));
    EXPECT_EQ(window->windowTitle().toStdString(), env.temp.file("notes.txt"));
    const QString report = window->reportText();
    EXPECT_TRUE(report.startsWith("VALUES OF EXIF MACROS\n\n\texif.Actuations: \n\texif.ApertureValue: \n"))
        << report.left(200).toStdString();
    EXPECT_TRUE(report.contains("\texif.Make: \n\texif.MakeFirstWord:"));
    EXPECT_TRUE(report.contains("[Obsolete -- use DateTimeOriginal]\n\texif.DateTimeChanged: \n"));
    EXPECT_TRUE(report.contains("\nIPTC template macros using current templates (may be different from what's in image):\n"));
    const int structure = report.indexOf("\nINTERNAL IMAGE FILE STRUCTURE\n\n");
    const int error = report.indexOf("\nERROR: ");
    const int note = report.indexOf("\n(The file may be OK, but in a format that Ferrovale is unable to interpret.)\n");
    EXPECT_GT(structure, 0);
    EXPECT_GT(error, structure);
    EXPECT_GT(note, error);
    EXPECT_TRUE(report.endsWith("\n[This examination did not verify actual image data.]\n")) << report.toStdString();
    EXPECT_TRUE(window->imageView()->picture().isNull());
    saveScreenshot(*window, "examine_text_file");
}

TEST_F(ExamineWindowTest, TheThumbnailIsDrawnUprightAtTheTopLeftAndNeverEnlarged) {
    struct Case {
        int orientation;
        QSize shown;
        // Colours at the drawn picture's top-left and bottom-right corners.
        QColor topLeft, bottomRight;
    };
    const Case cases[] = {
        {1, QSize(8, 4), kLeft, kRight},
        {3, QSize(8, 4), kRight, kLeft},
        {6, QSize(4, 8), kLeft, kRight},  // the left half becomes the top
        {8, QSize(4, 8), kRight, kLeft},  // the left half becomes the bottom
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        const auto window = examine(write("o" + std::to_string(c.orientation) + ".tif",
                                          twoColourTiff(8, 4, c.orientation, 4, 1, "Canon")));
        ExamineImageView *view = window->imageView();
        ASSERT_FALSE(view->picture().isNull()) << window->reportText().toStdString();
        EXPECT_EQ(view->drawnRect(), QRect(QPoint(0, 0), c.shown));
        const QImage drawn = view->grab().toImage();
        const qreal ratio = drawn.devicePixelRatio();
        const auto at = [&](int x, int y) { return drawn.pixelColor(QPoint(int(x * ratio), int(y * ratio))); };
        EXPECT_EQ(at(0, 0), c.topLeft);
        EXPECT_EQ(at(c.shown.width() - 1, c.shown.height() - 1), c.bottomRight);
        EXPECT_FALSE(window->reportText().contains("thumbnail.]"));
        if (c.orientation == 6) saveScreenshot(*window, "examine_orientation_6");
    }

    // A JPEG without Exif: the whole picture, scaled down to the view's smaller side.
    fvtest::JpegOptions large;
    large.width = 640;
    large.height = 320;
    const auto jpeg = examine(write("large.jpg", fvtest::buildJpeg(large)));
    ExamineImageView *view = jpeg->imageView();
    ASSERT_FALSE(view->picture().isNull());
    const int side = std::min(view->width(), view->height());
    EXPECT_EQ(view->drawnRect(), QRect(0, 0, side, side / 2));
    EXPECT_TRUE(jpeg->reportText().contains("\texif.Make: \n"));
    saveScreenshot(*jpeg, "examine_jpeg");
}

// A JPEG is decoded straight to the view's square, so the picture held is no
// larger than the view, and again at the new side when the window is resized;
// a frame claiming far more than its file holds is not decoded at all.
TEST_F(ExamineWindowTest, JpegsAreDecodedAtTheShownSizeAndClaimsTheirFileCannotFillNotAtAll) {
    const auto within = [](const ExamineImageView &view) {
        const int side = std::min(view.width(), view.height());
        return view.picture().width() <= side && view.picture().height() <= side;
    };
    fvtest::JpegOptions real;
    real.width = 2048;
    real.height = 1536;
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        real.progressive = progressive;
        const auto window = examine(write("real.jpg", fvtest::buildJpeg(real)));
        const ExamineImageView &view = *window->imageView();
        ASSERT_FALSE(view.picture().isNull());
        EXPECT_TRUE(within(view)) << view.picture().width() << " in " << view.width() << " x " << view.height();
        const int side = std::min(view.width(), view.height());
        EXPECT_EQ(view.picture().size(), QSize(side, side * 3 / 4));
        window->resize(window->width() + 200, window->height() + 200);
        settle();
        const int wider = std::min(view.width(), view.height());
        EXPECT_GT(wider, side);
        EXPECT_EQ(view.picture().size(), QSize(wider, wider * 3 / 4));
        if (progressive) saveScreenshot(*window, "examine_real_progressive");
    }

    // 5,600 x 5,600 claimed by a small baseline file: decoded at an eighth
    // and held at the view's size, not at the size claimed.
    const auto baseline = examine(write("claims_baseline.jpg", fvtest::jpegClaiming(5600, 5600, false)));
    EXPECT_TRUE(within(*baseline->imageView())) << baseline->imageView()->picture().width();
    saveScreenshot(*baseline, "examine_claims_baseline");

    // A progressive frame claiming 12,000 x 12,000: its coefficients alone
    // would take 432 MB. Nothing is decoded or drawn, and the report says so.
    const auto progressive = examine(write("claims_progressive.jpg", fvtest::jpegClaiming(12000, 12000, true)));
    EXPECT_TRUE(progressive->imageView()->picture().isNull());
    EXPECT_EQ(count(progressive->reportText(), "\n[Can't access JPEG-compressed thumbnail.]\n"), 1);
    saveScreenshot(*progressive, "examine_claims_progressive");

    // A flat progressive 8000 x 6000 frame as real encoders write it: its
    // coefficients take 144 MB for a file of some 280 KB. Drawn at the view's
    // size, and the report has nothing to say about it.
    fvtest::JpegOptions flat;
    flat.width = 8000;
    flat.height = 6000;
    flat.progressive = flat.flat = true;
    const auto flatWindow = examine(write("flat_progressive.jpg", fvtest::buildJpeg(flat)));
    const ExamineImageView &flatView = *flatWindow->imageView();
    ASSERT_FALSE(flatView.picture().isNull());
    EXPECT_TRUE(within(flatView));
    EXPECT_EQ(count(flatWindow->reportText(), "[Can't access JPEG-compressed thumbnail.]"), 0);
    saveScreenshot(*flatWindow, "examine_flat_progressive");
}

TEST_F(ExamineWindowTest, SixteenBitStripImagesAreDrawnFromTheirHighBytesInEitherByteOrder) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const auto window = examine(write(bigEndian ? "mm16.tif" : "ii16.tif",
                                          twoColourTiff(8, 4, 1, 4, 1, "Nikon", 16, bigEndian)));
        const QImage &picture = window->imageView()->picture();
        ASSERT_FALSE(picture.isNull()) << window->reportText().toStdString();
        EXPECT_EQ(picture.pixelColor(0, 0), kLeft);
        EXPECT_EQ(picture.pixelColor(7, 3), kRight);
        EXPECT_FALSE(window->reportText().contains("thumbnail.]"));
        if (bigEndian) saveScreenshot(*window, "examine_16bit");
    }
}

TEST_F(ExamineWindowTest, AStripImageShorterThanItsSizeIsNeverDrawnAndReportedOnce) {
    // Eight by eight pixels in two strips of four rows; the second cannot be read.
    const auto window = examine(write("short.tif", withLastStripMissing(twoColourTiff(8, 8, 1, 4, 2, "Canon"))));
    for (int i = 0; i < 5; ++i) {
        window->imageView()->repaint();
        window->repaint();
        settle();
    }
    EXPECT_TRUE(window->imageView()->picture().isNull());
    EXPECT_EQ(count(window->reportText(), "\n[Can't access uncompressed thumbnail.]\n"), 1);
    EXPECT_TRUE(window->reportText().endsWith("\n[This examination did not verify actual image data.]\n"));
    saveScreenshot(*window, "examine_short_strip");
}

TEST_F(ExamineWindowTest, TwoWindowsKeepTheirOwnReports) {
    // The older window's thumbnail cannot be drawn; its redraws after the
    // second window opened must not write into the second one's report.
    const auto first = examine(write("beta.tif", withLastStripMissing(twoColourTiff(8, 8, 1, 4, 2, "BetaCam"))));
    const auto second = examine(write("alpha.tif", twoColourTiff(8, 4, 1, 4, 1, "AlphaCam")));
    first->imageView()->repaint();
    second->imageView()->repaint();
    settle();
    EXPECT_TRUE(first->reportText().contains("BetaCam"));
    EXPECT_FALSE(first->reportText().contains("AlphaCam"));
    EXPECT_TRUE(second->reportText().contains("AlphaCam"));
    EXPECT_FALSE(second->reportText().contains("BetaCam"));
    EXPECT_EQ(count(first->reportText(), "\n[Can't access uncompressed thumbnail.]\n"), 1);
    EXPECT_EQ(count(second->reportText(), "thumbnail.]"), 0);
    EXPECT_EQ(count(second->reportText(), "INTERNAL IMAGE FILE STRUCTURE"), 1);
}
