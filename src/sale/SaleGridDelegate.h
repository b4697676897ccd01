#pragma once

#include <QStyledItemDelegate>
#include <functional>

struct TerminalContext;

// Edits the bill lines in a plain text field: Quantity, Price and Discount take numbers only (a
// text that is none is refused with the hint of its entry field and the line keeps its value),
// Memo any text.
class SaleGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // guard runs the storing of a value and handles what it throws (the line rule reads rights);
    // a value that could not be stored is taken back.
    using Guard = std::function<void(const std::function<void()>&)>;
    SaleGridDelegate(TerminalContext& ctx, Guard guard, QObject* parent)
        : QStyledItemDelegate(parent), ctx(ctx), guard(std::move(guard)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // Plain text on the row's ground: the lines are painted again on every scan.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    void store(QAbstractItemModel* model, const QModelIndex& index, const QVariant& value) const;
    TerminalContext& ctx;
    Guard guard;
};

// A number typed by the cashier, read as a payment field is (locale's form or ".", blanks ignored,
// finite and below a billion in size); an empty text is none.
bool ReadEntryNumber(const QString& text, double& value);
