// The examine window's thumbnail: drawn upright at the top left of the view,
// scaled down to fit a square of the view's smaller side, never enlarged.
// The picture is decoded and turned once, when it is handed over.
#pragma once

#include <QImage>
#include <QWidget>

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

private:
    QImage picture_;
};
