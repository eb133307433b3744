// The examine window: what the system reads from one image file. Its report
// holds the value of every Exif and IPTC macro for the file, then the image
// reader's listing of the file's whole structure; beside it the embedded
// thumbnail is drawn upright. Each examined file gets a window of its own,
// and each window's listing goes to its own report.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <string_view>

class ExamineImageView;
class QPlainTextEdit;
class TV_TIFF;

class ExamineController : public QWidget {
    Q_OBJECT
public:
    explicit ExamineController(QWidget *parent = nullptr);
    ~ExamineController() override;

    // A new window on `path`, shown, and deleted when it is closed.
    static ExamineController *openWindow(const QString &path);

    // Examines the file (once per window).
    void setPath(const QString &path);

    QString reportText() const;
    ExamineImageView *imageView() const { return imgView_; }

public slots:
    void scrollToTop();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Appends to the report, or to the held text while holding.
    void outInfo(std::string_view text);
    void outInfoHold() { holding_ = true; }
    void outInfoFlush();
    void appendToReport(const QString &text);

    QPlainTextEdit *textView_;
    ExamineImageView *imgView_;
    std::unique_ptr<TV_TIFF> tv_generic_;
    bool holding_ = false;
    std::string held_;
    bool placed_ = false;
};
