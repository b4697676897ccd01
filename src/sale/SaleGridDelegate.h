#pragma once

#include <QStyledItemDelegate>
#include <functional>

struct TerminalContext;

// Edits the bill lines in a plain text field: Quantity, Price and Discount take what their entry
// fields take (anything else is refused with the entry field's message and the line keeps its
// value), Memo any text.
class SaleGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // guard runs the check and the storing of a value and handles what they throw (both read
    // rights); a value that could not be stored is taken back.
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
