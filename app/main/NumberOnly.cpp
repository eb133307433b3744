/*
 * Turns the verdict of numberOnlyAccepts into Acceptable or Invalid, never Intermediate.
 */
#include "app/main/NumberOnly.h"

#include "app/main/EntryRules.h"

NumberOnly::NumberOnly(QObject *parent) : QValidator(parent) {}

QValidator::State NumberOnly::validate(QString &input, int &) const {
    return numberOnlyAccepts(input.toStdString()) ? Acceptable : Invalid;
}
