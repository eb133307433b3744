/*
 * Drives one dialog over the catalog's name lists through NameList, a set of catalog calls, so
 * that adding, editing and removing are written once for cards, clients and projects. A successful
 * change follows one path: the catalog call, fill(), selectRow(), then selectionUpdate(), which
 * copies the selected row's name into currentClientOrCard_ or currentProject_ and sets the
 * buttons. The project list depends on the current client and is loaded anew when another client
 * is selected. Selections made by the code raise no signal, so selectionUpdate() has to be called
 * after them.
 */
#include "app/tools/ClientProjectController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/tools/ClientProjectRules.h"
#include "app/tools/NameDescController.h"
#include "app/tools/ShownText.h"
#include "app/ui/UiServices.h"
#include "share/FVP/catalog/dbif.h"

namespace {

constexpr const char *kShowCards = "[show cards]";
constexpr int kCardModeWidth = 247;

QTableWidget *makeGrid(QWidget *parent, const char *name) {
    auto *grid = new QTableWidget(0, 2, parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels({QObject::tr("Name"), QObject::tr("Description")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->resizeSection(0, 140);
    grid->setMinimumWidth(120);
    return grid;
}

QPushButton *makeButton(QWidget *parent, const QString &title, const char *name) {
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setMinimumWidth(40);
    return button;
}

}  // namespace

// doCards_ is declared before currentProject_, so it is already set when the latter's initializer
// reads it. In card mode the project text is only the mode marker and is not kept; getProject()
// then gives an empty string.
ClientProjectController::ClientProjectController(const std::string &clientOrCard, const std::string &project,
                                                 QWidget *parent)
    : QDialog(parent), doCards_(project == kShowCards), currentClientOrCard_(clientOrCard),
      currentProject_(doCards_ ? std::string() : project) {
    // projects_ stays unset in card mode, and calling an empty std::function throws. The project
    // paths therefore rely on loadProjects() returning early, on the project grid holding no rows
    // and on its pane being hidden.
    if (doCards_) {
        clients_ = {QStringLiteral("Card"),
                    [] { return DbGetCards(false); },
                    DbGetNumCards,
                    DbGetCardName,
                    DbGetCardDesc,
                    DbFindCardName,
                    [](const char *name, const char *desc) { return DbAddCard(nullptr, nullptr, nullptr, name, desc); },
                    DbUpdateCard,
                    DbHideCard};
    } else {
        clients_ = {QStringLiteral("Client"),
                    [] { return DbGetClients(true); },
                    DbGetNumClients,
                    DbGetClientName,
                    DbGetClientDesc,
                    DbFindClientName,
                    [](const char *name, const char *desc) {
                        return DbAddClient(nullptr, nullptr, true, nullptr, name, desc);
                    },
                    DbUpdateClient,
                    DbHideClient};
        // The lambdas read currentClientOrCard_ when they are called, not when they are made, so
        // that name must be up to date before projects are loaded, added or hidden.
        projects_ = {QStringLiteral("Project"),
                     [this] { return DbGetProjects(currentClientOrCard_.c_str(), true); },
                     DbGetNumProjects,
                     DbGetProjectName,
                     DbGetProjectDesc,
                     DbFindProjectName,
                     [this](const char *name, const char *desc) {
                         return DbAddProject(nullptr, nullptr, currentClientOrCard_.c_str(), nullptr, name, desc);
                     },
                     DbUpdateProject,
                     [this](int id) { return DbHideProject(currentClientOrCard_.c_str(), id); }};
    }
    buildWindow();
    setup();
}

ClientProjectController::~ClientProjectController() = default;

void ClientProjectController::buildWindow() {
    setObjectName("ClientProject");
    setWindowTitle(doCards_ ? QStringLiteral("Manage Cards") : tr("Manage Clients and Projects"));

    tfLabel_ = new QLabel(doCards_ ? QStringLiteral("Card") : tr("Client"), this);
    tfLabel_->setObjectName("tfLabel");
    tvClients_ = makeGrid(this, "tvClients");
    btnClientAdd_ = makeButton(this, tr("Add"), "btnClientAdd");
    btnClientDel_ = makeButton(this, tr("Delete"), "btnClientDel");
    btnClientEdit_ = makeButton(this, tr("Edit..."), "btnClientEdit");

    projectPane_ = new QWidget(this);
    tvProjects_ = makeGrid(projectPane_, "tvProjects");
    btnProjectAdd_ = makeButton(projectPane_, tr("Add"), "btnProjectAdd");
    btnProjectDel_ = makeButton(projectPane_, tr("Delete"), "btnProjectDel");
    btnProjectEdit_ = makeButton(projectPane_, tr("Edit..."), "btnProjectEdit");
    auto *closeButton = makeButton(this, tr("Close"), "btnClose");

    connect(btnClientAdd_, &QPushButton::clicked, this, &ClientProjectController::onClientAddClicked);
    connect(btnClientDel_, &QPushButton::clicked, this, &ClientProjectController::onClientDelClicked);
    connect(btnClientEdit_, &QPushButton::clicked, this, &ClientProjectController::onClientEditClicked);
    connect(btnProjectAdd_, &QPushButton::clicked, this, &ClientProjectController::onProjectAddClicked);
    connect(btnProjectDel_, &QPushButton::clicked, this, &ClientProjectController::onProjectDelClicked);
    connect(btnProjectEdit_, &QPushButton::clicked, this, &ClientProjectController::onProjectEditClicked);
    connect(closeButton, &QPushButton::clicked, this, &ClientProjectController::onCloseClicked);
    connect(tvClients_, &QTableWidget::itemSelectionChanged, this, &ClientProjectController::onClientRowsSelected);
    connect(tvProjects_, &QTableWidget::itemSelectionChanged, this, &ClientProjectController::onProjectRowsSelected);

    auto *clientButtons = new QHBoxLayout;
    clientButtons->addWidget(btnClientAdd_);
    clientButtons->addWidget(btnClientDel_);
    clientButtons->addWidget(btnClientEdit_);
    auto *clientColumn = new QVBoxLayout;
    clientColumn->addWidget(tfLabel_);
    clientColumn->addWidget(tvClients_, 1);
    clientColumn->addLayout(clientButtons);

    auto *projectButtons = new QHBoxLayout;
    projectButtons->addWidget(btnProjectAdd_);
    projectButtons->addWidget(btnProjectDel_);
    projectButtons->addWidget(btnProjectEdit_);
    auto *projectColumn = new QVBoxLayout(projectPane_);
    projectColumn->setContentsMargins(0, 0, 0, 0);
    projectColumn->addWidget(new QLabel(tr("Project"), projectPane_));
    projectColumn->addWidget(tvProjects_, 1);
    projectColumn->addLayout(projectButtons);

    auto *columns = new QHBoxLayout;
    columns->addLayout(clientColumn, 1);
    columns->addWidget(projectPane_, 1);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(closeRow);
    resize(640, 360);
}

int ClientProjectController::run() { return UiServices::instance().runModal(*this); }

void ClientProjectController::setup() {
    clients_.reload();
    fill(tvClients_, clients_);
    selectRow(tvClients_, clients_.find(currentClientOrCard_.c_str(), nullptr));
    if (doCards_) {
        projectPane_->hide();
        resize(kCardModeWidth, height());
    } else {
        // When the wanted client is missing, the first row was selected instead. Its name must
        // replace currentClientOrCard_ before loadProjects(), whose catalog query takes that name.
        const int client = selectedRow(tvClients_);
        if (client >= 0) currentClientOrCard_ = clients_.name(client);
        loadProjects();
    }
    selectionUpdate(tvClients_, false);
    selectionUpdate(tvProjects_, false);
}

void ClientProjectController::fill(QTableWidget *grid, const NameList &list) {
    const QSignalBlocker blocker(grid);
    grid->clearSelection();
    const int rows = list.count();
    grid->setRowCount(rows);
    // The table owns its items: setItem() deletes the one it replaces, and a smaller row count
    // deletes the surplus, so refilling leaks nothing.
    for (int row = 0; row < rows; ++row) {
        grid->setItem(row, 0, new QTableWidgetItem(shownText(list.name(row))));
        grid->setItem(row, 1, new QTableWidgetItem(shownText(list.desc(row))));
    }
}

void ClientProjectController::selectRow(QTableWidget *grid, int row) {
    // Blocking the grid holds back itemSelectionChanged, which would otherwise run the slots in
    // the middle of an update. The selection model is a separate object and is not blocked, so the
    // row still becomes selected.
    const QSignalBlocker blocker(grid);
    if (grid->rowCount() == 0) {
        grid->clearSelection();
        return;
    }
    // A list with rows always has one selected: the first when the wanted one is not there.
    if (row < 0 || row >= grid->rowCount()) row = 0;
    grid->selectRow(row);
    grid->scrollToItem(grid->item(row, 0));
}

int ClientProjectController::selectedRow(QTableWidget *grid) const {
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void ClientProjectController::loadProjects() {
    if (doCards_) return;
    if (selectedRow(tvClients_) < 0) {
        const QSignalBlocker blocker(tvProjects_);
        tvProjects_->setRowCount(0);
        return;
    }
    projects_.reload();
    fill(tvProjects_, projects_);
    // A project of the new client with the same name as the current one is selected; otherwise
    // selectRow() takes the first.
    selectRow(tvProjects_, projects_.find(currentProject_.c_str(), nullptr));
}

// Brings the current name and the buttons in line with the grid's selection; with no row selected
// the name is left as it was. `changed` matters only for the client grid outside card mode: the
// name is stored first, then the projects are loaded for it, and the function calls itself for the
// project grid with false, so the nesting ends there.
void ClientProjectController::selectionUpdate(QTableWidget *grid, bool changed) {
    const bool clientGrid = grid == tvClients_;
    NameList &list = clientGrid ? clients_ : projects_;
    std::string &current = clientGrid ? currentClientOrCard_ : currentProject_;
    int row = selectedRow(grid);
    if (row < 0 && grid->rowCount() > 0) {
        // A click beside the rows keeps the current row selected.
        selectRow(grid, list.find(current.c_str(), nullptr));
        row = selectedRow(grid);
    }
    const bool selected = row >= 0;
    if (selected) current = list.name(row);
    if (clientGrid) {
        btnClientDel_->setEnabled(selected);
        btnClientEdit_->setEnabled(selected);
        btnProjectAdd_->setEnabled(selected);
        if (changed && !doCards_) {
            loadProjects();
            selectionUpdate(tvProjects_, false);
        }
    } else {
        btnProjectDel_->setEnabled(selected);
        btnProjectEdit_->setEnabled(selected);
    }
}

void ClientProjectController::onClientRowsSelected() {
    selectionUpdate(tvClients_, true);
    selectionUpdate(tvProjects_, false);
}

void ClientProjectController::onProjectRowsSelected() {
    // False for the client grid, because loading the projects again would refill the very grid the
    // user has just clicked.
    selectionUpdate(tvClients_, false);
    selectionUpdate(tvProjects_, true);
}

// Any result but 1 counts as cancelling and leaves the caller's texts untouched. The edited texts
// come back as UTF-8, the encoding toStdString() gives.
bool ClientProjectController::showEditDialog(std::string &name, std::string &desc, const QString &title) {
    NameDescController editor(shownText(name), shownText(desc), title, this);
    if (UiServices::instance().runModal(editor) != 1) return false;
    name = editor.getName().toStdString();
    desc = editor.getDesc().toStdString();
    return true;
}

void ClientProjectController::showAlert(const QString &message, const QString &text) {
    UiServices::instance().alert(this, {AlertRequest::Kind::Warning, message, text, {QStringLiteral("OK")}});
}

void ClientProjectController::addTo(NameList &list, QTableWidget *grid) {
    const QString title = list.noun + QStringLiteral(" Name and Description");
    std::string name;
    std::string desc;
    // Repeats until the name passes or the user cancels. The strings live outside the loop, so a
    // refused entry comes back as typed for correction.
    for (;;) {
        if (!showEditDialog(name, desc, title)) return;
        int key = -1;
        const int found = list.find(name.c_str(), &key);
        // A new entry has no key yet, so -1 goes where editIn() passes the key of the entry being
        // edited.
        const NameCheck check = checkTypedName(name, found, key, -1);
        if (check == NameCheck::Ok) break;
        showAlert(list.noun + (check == NameCheck::Required ? QStringLiteral(" name is required.")
                                                           : QStringLiteral(" name already exists.")));
    }
    if (!list.add(name.c_str(), desc.c_str())) {
        showAlert(QStringLiteral("Database error adding %1.").arg(list.noun.toLower()));
        return;
    }
    fill(grid, list);
    selectRow(grid, list.find(name.c_str(), nullptr));
    if (grid == tvClients_ && !doCards_) {
        // The new client's default project is its only one.
        currentProject_.clear();
        // True loads the new client's projects, and the nested call puts the selected one's name
        // in currentProject_, which onProjectEditClicked() then opens for editing.
        selectionUpdate(tvClients_, true);
        onProjectEditClicked();
    } else {
        selectionUpdate(grid, false);
    }
}

void ClientProjectController::editIn(NameList &list, QTableWidget *grid, std::string &current) {
    int key = -1;
    const int row = list.find(current.c_str(), &key);
    if (row < 0) {
        showAlert(list.noun + QStringLiteral(" name not found."));
        return;
    }
    const QString title = list.noun + QStringLiteral(" Name and Description");
    // Edited as a copy, so that cancelling or a failed update leaves `current` unchanged.
    std::string name = current;
    std::string desc = list.desc(row);
    for (;;) {
        if (!showEditDialog(name, desc, title)) return;
        int otherKey = -1;
        const int found = list.find(name.c_str(), &otherKey);
        // The entry's own key lets the check tell it from another entry with the typed name.
        // Changing only the description of entry 7 finds key 7 again, equal to `key`; a name held
        // by entry 9 gives 9 against 7.
        const NameCheck check = checkTypedName(name, found, otherKey, key);
        if (check == NameCheck::Ok) break;
        showAlert(list.noun + (check == NameCheck::Required ? QStringLiteral(" name is required.")
                                                           : QStringLiteral(" name already exists.")));
    }
    if (!list.update(key, name.c_str(), desc.c_str())) {
        showAlert(QStringLiteral("Database error updating %1.").arg(list.noun.toLower()));
        return;
    }
    current = name;
    fill(grid, list);
    // The row is looked up again, not reused, so the selection follows the entry wherever the
    // refilled list puts it.
    selectRow(grid, list.find(name.c_str(), nullptr));
    selectionUpdate(grid, false);
}

void ClientProjectController::removeFrom(NameList &list, QTableWidget *grid, std::string &current) {
    const QString noun = list.noun.toLower();
    // One entry has to remain, which is what lets the dialog keep a row selected.
    if (list.count() <= 1) {
        showAlert(QStringLiteral("Can't delete last %1.").arg(noun));
        return;
    }
    const int answer = UiServices::instance().alert(
        this, {AlertRequest::Kind::Warning, QStringLiteral("Delete %1 \"%2\"?").arg(noun, shownText(current)),
               QStringLiteral("This operation cannot be undone."), {QStringLiteral("Keep"), QStringLiteral("Delete")}});
    // 2 stands for Delete, the second button listed; any other answer keeps the entry.
    if (answer != 2) return;
    int key = -1;
    const int row = list.find(current.c_str(), &key);
    if (row < 0) {
        showAlert(list.noun + QStringLiteral(" name not found."));
        return;
    }
    if (!list.hide(key)) {
        showAlert(QStringLiteral("Database error deleting %1.").arg(noun));
        return;
    }
    fill(grid, list);
    // `row` is the removed entry's old place, while the count is taken after the removal. Should
    // the result lie outside the grid, selectRow() falls back to the first row.
    selectRow(grid, rowAfterRemoval(row, list.count()));
    if (grid == tvClients_) {
        const int client = selectedRow(tvClients_);
        if (client >= 0) current = clients_.name(client);
    }
    // True, because the projects on show belonged to the removed client and those of the newly
    // selected one must be loaded. For a project or card it loads nothing.
    selectionUpdate(grid, true);
}

void ClientProjectController::onClientAddClicked() { addTo(clients_, tvClients_); }
void ClientProjectController::onClientDelClicked() { removeFrom(clients_, tvClients_, currentClientOrCard_); }
void ClientProjectController::onClientEditClicked() { editIn(clients_, tvClients_, currentClientOrCard_); }
void ClientProjectController::onProjectAddClicked() {
    // A project is stored under the current client, so without a selected client there is nothing
    // to add it to.
    if (!doCards_ && selectedRow(tvClients_) >= 0) addTo(projects_, tvProjects_);
}
void ClientProjectController::onProjectDelClicked() { removeFrom(projects_, tvProjects_, currentProject_); }
void ClientProjectController::onProjectEditClicked() { editIn(projects_, tvProjects_, currentProject_); }
// Nothing is left to store here, as each change went to the catalog when it was made.
void ClientProjectController::onCloseClicked() { done(1); }
