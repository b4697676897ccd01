#pragma once

#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;

// Controls as every screen makes them: named after the system's control, buttons that do not
// take Enter as a default (Enter walks the fields).
QPushButton* MakeButton(QWidget* parent, const char* objectName, const QString& caption);
QLineEdit* MakeEdit(QWidget* parent, const char* objectName, bool masked = false);
// A field showing "*" for each character typed.
void MaskEdit(QLineEdit* edit);
// A row of buttons on the right.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);
