// The chooser's pictures held only in the kept range: which are held, which
// are asked for again, and what a picture made again does.
#include <gtest/gtest.h>

#include <QImage>

#include "app/sources/ChooserPictures.h"

namespace {

QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

TEST(ChooserPicturesTest, HeldOnlyInTheKeptRangeAndAskedForOnceWhenTheyComeBack) {
    ChooserPictures pictures;
    EXPECT_FALSE(pictures.keep(0, 4));
    for (int i = 0; i < 10; ++i) pictures.append(i == 2 ? QImage() : picture(64, 48));
    ASSERT_EQ(pictures.size(), 10u);
    EXPECT_EQ(pictures.heldCount(), 3u);  // 0, 1 and 3; cell 2 has none
    EXPECT_NE(pictures.held(0), nullptr);
    EXPECT_EQ(pictures.held(2), nullptr);
    EXPECT_EQ(pictures.held(5), nullptr);
    EXPECT_FALSE(pictures.hasPicture(2));
    // A cell out of range keeps the size of its picture.
    EXPECT_TRUE(pictures.hasPicture(5));
    EXPECT_EQ(pictures.pictureSize(5), QSize(64, 48));

    // Further down: 0 to 3 go; 5 and 6 are asked for, once.
    EXPECT_TRUE(pictures.keep(5, 7));
    EXPECT_EQ(pictures.heldCount(), 0u);
    EXPECT_EQ(pictures.asked(), (std::vector<size_t>{5, 6}));
    EXPECT_FALSE(pictures.keep(5, 7));

    // Made again: held while asked for and in range; a picture nobody asked
    // for, or one that arrives after its cell left the range, is dropped.
    pictures.remade(5, picture(64, 48));
    EXPECT_NE(pictures.held(5), nullptr);
    pictures.remade(0, picture(64, 48));
    EXPECT_EQ(pictures.held(0), nullptr);
    EXPECT_TRUE(pictures.keep(8, 10));
    EXPECT_EQ(pictures.asked(), (std::vector<size_t>{8, 9}));
    pictures.remade(6, picture(64, 48));
    EXPECT_EQ(pictures.held(6), nullptr);

    // A file that no longer gives a picture shows "No thumbnail".
    pictures.remade(8, QImage());
    EXPECT_FALSE(pictures.hasPicture(8));
    EXPECT_EQ(pictures.asked(), (std::vector<size_t>{9}));

    pictures.clear();
    EXPECT_EQ(pictures.size(), 0u);
    EXPECT_EQ(pictures.heldCount(), 0u);
    EXPECT_TRUE(pictures.asked().empty());
}

}  // namespace
