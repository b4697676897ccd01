#pragma once

#include <QObject>

class QLineEdit;

// Makes a line edit a payment field: a typed character reaches it only when the field then still
// holds a figure or the start of one (digits, one decimal point, a leading "-"; the dialog's own
// padding around it). Any other character, a letter or a digit typed behind the padding, is
// refused quietly: no box takes the focus, so the keys typed after it reach the field. Keys that
// type nothing (Backspace, Tab, Enter, arrows) pass.
void MakePayField(QLineEdit* edit);

// Whether text, blanks around it aside, is a figure or the start of one as a payment field takes it.
bool IsFigureInProgress(const QString& text);
