// The examine window's thumbnail: drawn upright at the top left of the view,
// scaled down to fit a square of the view's smaller side, never enlarged.
// A JPEG preview is decoded straight to that square, so the picture held is
// never larger than the view; its bytes are kept and decoded again when the
// view's side changes. A JPEG whose frame has more blocks than its size
// codes, or whose decode would need more memory than one decode may hold, is
// never decoded.
#pragma once

#include <QImage>
#include <QWidget>

#include <vector>

struct ExamineThumbnail;

class ExamineImageView : public QWidget {
    Q_OBJECT
public:
    explicit ExamineImageView(QWidget *parent = nullptr);

    // Decodes the thumbnail and turns it by its orientation; false (and an
    // empty view) when there is nothing that can be drawn.
    bool setThumbnail(const ExamineThumbnail &thumbnail);
    const QImage &picture() const { return picture_; }

    // The picture as it is drawn now: its place and size in the view.
    QRect drawnRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int side() const;
    // Decodes the kept JPEG for the view's side; false when it cannot be.
    bool decodeJpeg();

    QImage picture_;
    std::vector<unsigned char> jpeg_;  // the JPEG preview, kept for a new side
    int orientation_ = 1;
    int decodedSide_ = 0;  // the side the JPEG was decoded for
};
