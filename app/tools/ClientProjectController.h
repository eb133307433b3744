// The client, project and card manager: a modal dialog in which the user
// adds, renames, describes and removes clients and their projects, or, in
// its card mode, memory cards. Every change goes to the catalog at once;
// the main window takes the dialog's current names when it closes. While a
// list has rows one of them is selected, so the current names are always
// names of rows, never the catalog's marker texts.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTableWidget;

class ClientProjectController : public QDialog {
    Q_OBJECT
public:
    // The project "[show cards]" selects card mode with `clientOrCard` as the current card.
    ClientProjectController(const std::string &clientOrCard, const std::string &project, QWidget *parent = nullptr);
    ~ClientProjectController() override;

    // Runs the dialog modally until Close.
    int run();

    const std::string &getClientOrCard() const { return currentClientOrCard_; }
    const std::string &getProject() const { return currentProject_; }

    // Runs the name and description editor; true with the edited texts on OK.
    bool showEditDialog(std::string &name, std::string &desc, const QString &title);

private slots:
    void onClientAddClicked();
    void onClientDelClicked();
    void onClientEditClicked();
    void onProjectAddClicked();
    void onProjectDelClicked();
    void onProjectEditClicked();
    void onCloseClicked();
    void onClientRowsSelected();
    void onProjectRowsSelected();

private:
    // What the dialog needs of one of the catalog's name lists.
    struct NameList {
        QString noun;   // "Client", "Card", "Project"
        std::function<bool()> reload;
        std::function<int()> count;
        std::function<const char *(int)> name;
        std::function<const char *(int)> desc;
        std::function<int(const char *, int *)> find;
        std::function<bool(const char *, const char *)> add;
        std::function<bool(int, const char *, const char *)> update;
        std::function<bool(int)> hide;
    };

    void buildWindow();
    void setup();
    void fill(QTableWidget *grid, const NameList &list);
    void selectRow(QTableWidget *grid, int row);
    int selectedRow(QTableWidget *grid) const;
    void selectionUpdate(QTableWidget *grid, bool changed);
    void loadProjects();
    void addTo(NameList &list, QTableWidget *grid);
    void editIn(NameList &list, QTableWidget *grid, std::string &current);
    void removeFrom(NameList &list, QTableWidget *grid, std::string &current);
    void showAlert(const QString &message, const QString &text = QString());

    bool doCards_ = false;
    std::string currentClientOrCard_;
    std::string currentProject_;
    NameList clients_;
    NameList projects_;

    QLabel *tfLabel_ = nullptr;
    QTableWidget *tvClients_ = nullptr;
    QTableWidget *tvProjects_ = nullptr;
    QPushButton *btnClientAdd_ = nullptr;
    QPushButton *btnClientDel_ = nullptr;
    QPushButton *btnClientEdit_ = nullptr;
    QPushButton *btnProjectAdd_ = nullptr;
    QPushButton *btnProjectDel_ = nullptr;
    QPushButton *btnProjectEdit_ = nullptr;
    QWidget *projectPane_ = nullptr;
};
