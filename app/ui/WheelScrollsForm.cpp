#include "app/ui/WheelScrollsForm.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>

namespace wheel_scrolls_form {

namespace {

// The scroll area whose viewport holds the popup, if any.
QAbstractScrollArea *scrollAreaAround(QWidget *popup) {
    for (QWidget *parent = popup->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent)) {
            if (area->viewport()->isAncestorOf(popup)) return area;
        }
    }
    return nullptr;
}

class WheelToForm : public QObject {
public:
    explicit WheelToForm(QComboBox &popup) : QObject(&popup), popup_(popup) { popup.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != &popup_ || event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        if (popup_.view()->isVisible()) return false;  // the open list scrolls itself
        auto *turn = static_cast<QWheelEvent *>(event);
        if (QAbstractScrollArea *area = scrollAreaAround(&popup_)) {
            QWidget *viewport = area->viewport();
            const QPointF at = popup_.mapTo(viewport, turn->position());
            QWheelEvent toForm(at, turn->globalPosition(), turn->pixelDelta(), turn->angleDelta(), turn->buttons(),
                               turn->modifiers(), turn->phase(), turn->inverted(), turn->source(),
                               turn->pointingDevice());
            QApplication::sendEvent(viewport, &toForm);
            event->accept();  // taken by the form, even at its end
        } else {
            event->ignore();  // on to the parents, as over any widget that takes no wheel
        }
        return true;
    }

private:
    QComboBox &popup_;
};

}  // namespace

void install(QComboBox &popup) {
    popup.setFocusPolicy(Qt::StrongFocus);
    new WheelToForm(popup);  // owned by the popup
}

}  // namespace wheel_scrolls_form
