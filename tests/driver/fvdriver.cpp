// A Qt plug-in that drives the real program from inside, as a user would, for
// the tests that run the built executable. Loaded through
// QT_QPA_GENERIC_PLUGINS=fvdriver (with QT_PLUGIN_PATH naming the folder that
// holds generic/), it reads the steps from $FV_DRIVER_SCRIPT, one a line, and
// runs them in order on a timer. A step waits (is tried again) until what it
// needs is there; a command it starts may open a modal dialog, whose own
// loop goes on running the later steps.
//   menu TITLE                    trigger the menu command named TITLE
//   pick PATH                     choose PATH in the open file picker
//   window NAME                   wait for a shown window named NAME
//   edit WINDOW ROW COLUMN TEXT   open a grid cell's editor in WINDOW, type
//                                 TEXT into it and leave it open
//   waitfile PATH                 wait until the file PATH holds something
//   touch PATH                    create PATH (tells the test how far it got)
// Anything it cannot understand is written to standard error and skipped.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

QWidget *shownWindow(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == name) return w;
    return nullptr;
}

class Driver : public QObject {
public:
    explicit Driver(const QStringList &steps) : steps_(steps) {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Driver::tick);
        timer->start(100);
    }

private:
    void tick() {
        while (next_ < steps_.size()) {
            const QString step = steps_.at(next_).trimmed();
            if (step.isEmpty()) {
                ++next_;
                continue;
            }
            if (!tryStep(step)) return;
        }
    }

    bool tryStep(const QString &step) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString rest = step.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("menu")) return menu(rest);
        if (verb == QLatin1String("pick")) return pick(rest);
        if (verb == QLatin1String("window")) return advanceIf(shownWindow(rest) != nullptr);
        if (verb == QLatin1String("edit")) return edit(rest);
        if (verb == QLatin1String("waitfile")) return advanceIf(QFile(rest).size() > 0);
        if (verb == QLatin1String("touch")) {
            ++next_;
            QFile file(rest);
            file.open(QIODevice::WriteOnly);
            return true;
        }
        std::fprintf(stderr, "fvdriver: unknown step: %s\n", qPrintable(step));
        ++next_;
        return true;
    }

    bool advanceIf(bool ready) {
        if (ready) ++next_;
        return ready;
    }

    bool menu(const QString &title) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *action = w->findChild<QAction *>(title);
            if (action == nullptr || !action->isEnabled()) continue;
            ++next_;
            // Posted, so that this tick ends first: a timer never fires
            // again while its own handler runs, and a command may open a
            // modal dialog whose loop must go on driving.
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
            return true;
        }
        return false;
    }

    bool pick(const QString &path) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            ++next_;
            dialog->selectFile(path);
            // selectFile leaves the name field alone while it has the
            // keyboard focus, which the dialog may have taken by now: the
            // path is typed into it, as the user would.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) name->setText(path);
            // As the user's click on the accept button.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        }
        return false;
    }

    bool edit(const QString &args) {
        QWidget *window = shownWindow(args.section(QLatin1Char(' '), 0, 0));
        if (window == nullptr) return false;
        auto *grid = window->findChild<QAbstractItemView *>();
        if (grid == nullptr || grid->model() == nullptr) return false;
        const QModelIndex cell = grid->model()->index(args.section(QLatin1Char(' '), 1, 1).toInt(),
                                                      args.section(QLatin1Char(' '), 2, 2).toInt());
        if (!cell.isValid()) return false;
        ++next_;
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        for (QLineEdit *editor : grid->findChildren<QLineEdit *>()) {
            if (!editor->isVisible()) continue;
            editor->setText(args.section(QLatin1Char(' '), 3));
            return true;
        }
        std::fprintf(stderr, "fvdriver: no editor opened for: %s\n", qPrintable(args));
        return true;
    }

    QStringList steps_;
    qsizetype next_ = 0;
};

}  // namespace

class DriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "fvdriver.json")
public:
    QObject *create(const QString &, const QString &) override {
        const char *script = std::getenv("FV_DRIVER_SCRIPT");
        return new Driver(QString::fromUtf8(script != nullptr ? script : "").split(QLatin1Char('\n')));
    }
};

#include "fvdriver.moc"
