// The source window: lists the mounted cards (volumes with a DCIM folder) and
// the connected cameras, and lets the user pick one of them or any folder.
// Run modally through UiServices: 1 when a choice was made (selection() may
// still be none after a cancelled folder picker), 0 on Cancel.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ImgCapture;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class ImageSourceController : public QDialog {
    Q_OBJECT
public:
    explicit ImageSourceController(QWidget *parent = nullptr);
    ~ImageSourceController() override;

    // Keeps `capture` when one is given (null keeps the one it has), lists
    // cameras and cards again and refills the table.
    void setImgCapture(std::shared_ptr<ImgCapture> capture);
    const std::optional<std::string> &selection() const { return selection_; }

    // The pause made twice when no card is found (one second of event loop
    // by default); tests replace it.
    void setWaitForCards(std::function<void()> wait) { waitForCards_ = std::move(wait); }

    QListWidget *sourcesTable() const { return table_; }
    QPushButton *chooseButton() const { return chooseButton_; }
    QPushButton *otherButton() const { return otherButton_; }
    QPushButton *refreshButton() const { return refreshButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

private:
    void onChooseClicked();
    void onCancelClicked();
    void onOtherClicked();
    void onRefreshClicked();
    void onRowDoubleClicked(QListWidgetItem *item);
    void getCards();
    void getSelection();
    void setButtonsEnabled(bool on);

    QListWidget *table_;
    QPushButton *chooseButton_;
    QPushButton *otherButton_;
    QPushButton *refreshButton_;
    QPushButton *cancelButton_;
    std::shared_ptr<ImgCapture> imgCapture_;
    std::vector<std::string> cameras_;
    std::vector<std::string> cardNames_;
    std::vector<std::string> cardFolders_;
    std::optional<std::string> selection_;
    std::function<void()> waitForCards_;
};
