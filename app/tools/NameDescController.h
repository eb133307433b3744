// The small modal editor of a name and its description, used by the client,
// project and card manager. OK hands back both texts without the blanks at
// their ends; Cancel hands back nothing.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

class NameDescController : public QDialog {
    Q_OBJECT
public:
    NameDescController(const QString &name, const QString &desc, const QString &title, QWidget *parent = nullptr);

    QString getName() const { return name_; }
    QString getDesc() const { return desc_; }

private slots:
    void onOKClicked();
    void onCancelClicked();

private:
    QLineEdit *tfName_;
    QPlainTextEdit *tfDesc_;
    QString name_;
    QString desc_;
};
