// The digits-only formatter of the starting-number fields: an edit (typed or
// pasted) that would leave anything but at most six digits is refused and
// the field keeps its text.
#pragma once

#include <QValidator>

class NumberOnly : public QValidator {
    Q_OBJECT
public:
    explicit NumberOnly(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};
