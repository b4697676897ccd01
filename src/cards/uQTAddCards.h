#pragma once

#include "data/RecordSet.h"
#include "ui/uRoot.h"

#include <QHash>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class DateField;
struct TerminalContext;

// Issues a member card: one new row of QTCards, written to the server on OK (linked-net).
class TfrmQTAddCards : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmQTAddCards(TerminalContext& ctx, QWidget* parent = nullptr);

    RecordSet dtsBaseInfo; // the new card, in memory until OK
    QPushButton *suibtSave, *suibtCancel;

    // The control of a column of the card ("CardsCode", "Discount", ...).
    QWidget* Control(const QString& column) const { return controls.value(column.toLower()); }

  protected:
    void FormShow() override;
    bool FormKeyDown(QKeyEvent* event) override;

  private:
    void newRow();
    void cardTypeChanged();
    void salesTypeChanged();
    bool readControls(); // false when a number field holds no number
    void suibtSaveClick();
    void focusColumn(const QString& column);

    void addRow(const char* column, const QString& caption, QWidget* control);
    QLineEdit* addText(const char* column, const QString& caption, bool masked = false);
    QComboBox* addChoice(const char* column, const QString& caption, const QStringList& items);
    DateField* addDate(const char* column, const QString& caption);

    TerminalContext& ctx;
    QHash<QString, QWidget*> controls; // by column, in lower case
    QHash<QString, QLabel*> captions;  // by column, in lower case
    class QFormLayout* form;
};
