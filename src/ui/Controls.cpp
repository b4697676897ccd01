/*
 * Small factories that give the screens' buttons, edits and button rows a uniform behaviour; a
 * widget made with a parent is owned by it.
 */
#include "Controls.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

QPushButton* MakeButton(QWidget* parent, const char* objectName, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* objectName, bool masked) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(objectName));
    if (masked)
        MaskEdit(edit);
    return edit;
}

void MaskEdit(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*" for each character
}

// The returned row has no parent yet; the caller puts it into a layout. The leading stretch takes
// the spare width and so pushes the buttons right.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}
