#include "SaleGridDelegate.h"

#include "data/Money.h"
#include "payment/PaymentFigures.h"
#include "terminal/RecordHelpers.h"
#include "ui/RecordSetModel.h"

#include <QLineEdit>
#include <QPainter>

namespace {

QString fieldOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const RecordSetModel*>(index.model());
    return model ? model->gridColumns().at(index.column()).field : QString();
}

QString refusalOf(const QString& field) {
    if (field.compare(QLatin1String("Quantity"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("The quantity you input is not figure!");
    if (field.compare(QLatin1String("Price"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("The unit price you input is not figure!");
    if (field.compare(QLatin1String("Discount"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("The discount you input is not integer!");
    return {};
}

} // namespace

bool ReadEntryNumber(const QString& text, double& value) {
    return !text.trimmed().isEmpty() && ReadPayField(text, value);
}

QWidget* SaleGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    return editor;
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
    const QString refusal = refusalOf(fieldOf(index));
    if (refusal.isEmpty()) {
        store(model, index, text);
        return;
    }
    double value = 0;
    if (!ReadEntryNumber(text, value)) {
        ShowHint(ctx, refusal);
        return;
    }
    if (index.data(Qt::EditRole).toDouble() != value || index.data(Qt::EditRole).isNull())
        store(model, index, value);
}

void SaleGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());
    const QRect area = option.rect.adjusted(3, 0, -3, 0);
    const QString text = option.fontMetrics.elidedText(
        displayText(index.data(Qt::DisplayRole), option.locale), Qt::ElideRight, area.width());
    if (text.isEmpty())
        return;
    painter->save();
    painter->setFont(option.font);
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    painter->drawText(area, static_cast<int>(index.data(Qt::TextAlignmentRole).value<Qt::Alignment>()), text);
    painter->restore();
}

void SaleGridDelegate::store(QAbstractItemModel* model, const QModelIndex& index,
                             const QVariant& value) const {
    const QVariant old = index.data(Qt::EditRole);
    guard([&] {
        try {
            model->setData(index, value, Qt::EditRole);
        } catch (...) {
            try {
                model->setData(index, old, Qt::EditRole);
            } catch (...) { // the first failure is the one to report
            }
            throw;
        }
    });
}
