#pragma once

#include <QObject>

class QLineEdit;

// Makes a line edit a payment field: of the characters typed only digits, "." and "-" (and the
// locale's decimal point) reach it; keys that type nothing (Backspace, Tab, Enter, arrows) pass.
void MakePayField(QLineEdit* edit);
