#pragma once

#include <QDateEdit>

// A date that may be left empty: its lowest value stands for "no date" and shows blank.
class DateField : public QDateEdit {
    Q_OBJECT
  public:
    explicit DateField(QWidget* parent, const char* objectName);
    QDate value() const; // null when empty
    void setValue(const QDate& date);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
