/*
 * Edits and paints the cells of the bill grid. A finished edit goes from the editor's text through
 * the entry check and the line's figure limit to store, which writes it to the model. All of that
 * runs inside the guard, so a failed check and a failed write end in the same handler. A refused
 * value shows a message and leaves the model untouched.
 */
#include "SaleGridDelegate.h"

#include "EntryRules.h"
#include "bill/LineRule.h"
#include "data/Money.h"
#include "terminal/RecordHelpers.h"
#include "ui/RecordSetModel.h"

#include <QLineEdit>
#include <QPainter>

namespace {

// Gives an empty name when the view's model is not a RecordSetModel.
QString fieldOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const RecordSetModel*>(index.model());
    return model ? model->gridColumns().at(index.column()).field : QString();
}

// Whether the line keeps within the figure limit with the checked value in its cell: a typed
// quantity times the line's price (or the reverse) may pass it.
bool lineWithinLimit(const QModelIndex& index, LineEntry entry, double value) {
    // The discount takes no part in the limit, and without a record set there is no line to
    // measure.
    const auto* model = qobject_cast<const RecordSetModel*>(index.model());
    if (!model || !model->recordSet() || entry == LineEntry::Discount)
        return true;
    const int row = model->recordRow(index.row());
    const RecordSet& lines = *model->recordSet();
    // The typed value stands in for its own field and the other comes from the line: typing 3 as
    // quantity on a line priced 20 checks 20 and 3.
    const double price =
        entry == LineEntry::Price ? value : lines.value(row, QStringLiteral("Price")).toDouble();
    const double quantity =
        entry == LineEntry::Quantity ? value : lines.value(row, QStringLiteral("Quantity")).toDouble();
    return LineFiguresWithinLimit(price, quantity);
}

} // namespace

QWidget* SaleGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
    // A framed field over the cell, so the cell being edited stands out from the selected row.
    return new QLineEdit(parent);
}

void SaleGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    const bool number = value.metaType().id() == QMetaType::Double ||
                        value.metaType().id() == QMetaType::Int ||
                        value.metaType().id() == QMetaType::LongLong;
    static_cast<QLineEdit*>(editor)->setText(number ? GeneralNumber(value.toDouble()) : value.toString());
}

void SaleGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    const QString text = static_cast<QLineEdit*>(editor)->text();
    // The check reads rights, which may fail with the server: it runs under the guard too.
    guard([&] {
        LineEntry entry;
        // Fields without an entry rule are stored as typed.
        if (!LineEntryOf(fieldOf(index), entry)) {
            store(model, index, text);
            return;
        }
        const EntryCheck check = CheckLineEntry(ctx, entry, text);
        if (!check.accepted()) {
            ShowEntryRefusal(ctx, entry, check.refusal);
            return;
        }
        if (!lineWithinLimit(index, entry, check.value)) {
            ShowHint(ctx, OutOfRangeHint);
            return;
        }
        // An unchanged value is not written again. An empty cell also reads as 0, so the null test
        // lets a typed 0 through.
        if (index.data(Qt::EditRole).toDouble() != check.value || index.data(Qt::EditRole).isNull())
            store(model, index, check.value);
    });
}

void SaleGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());
    const QRect area = option.rect.adjusted(3, 0, -3, 0);
    const QString text = option.fontMetrics.elidedText(
        displayText(index.data(Qt::DisplayRole), option.locale), Qt::ElideRight, area.width());
    // Returns after the highlight is filled, so empty cells of a selected row still show as
    // selected.
    if (text.isEmpty())
        return;
    // The view paints other cells with the same painter, so font and pen must be restored.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    painter->drawText(area, static_cast<int>(index.data(Qt::TextAlignmentRole).value<Qt::Alignment>()), text);
    painter->restore();
}

void SaleGridDelegate::store(QAbstractItemModel* model, const QModelIndex& index,
                             const QVariant& value) const {
    // Read before the write, which may change the cell and then throw.
    const QVariant old = index.data(Qt::EditRole);
    try {
        model->setData(index, value, Qt::EditRole);
    } catch (...) {
        try {
            model->setData(index, old, Qt::EditRole);
        } catch (...) { // the first failure is the one to report
        }
        // Rethrows the first failure to the guard, even when putting the old value back failed
        // too.
        throw;
    }
}
