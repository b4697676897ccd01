/*
 * Screens the keys of a payment field before the line edit handles them. MakePayField attaches a
 * PayFieldFilter, which builds the text a key would leave behind and swallows the key when
 * IsFigureInProgress rejects that text.
 */
#include "PayField.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace {

// The field's text once the typed text replaced its selection (or went in at the cursor).
QString textAfterTyping(const QLineEdit* edit, const QString& typed) {
    QString text = edit->text();
    if (edit->hasSelectedText()) {
        // With "12.50" wholly selected, typing 7 is judged as "7", not "12.507".
        const int start = edit->selectionStart();
        text.replace(start, edit->selectedText().size(), typed);
    } else {
        text.insert(edit->cursorPosition(), typed);
    }
    return text;
}

class PayFieldFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        if (typed.isEmpty() || !typed.at(0).isPrint())
            return false;
        const auto* edit = qobject_cast<const QLineEdit*>(watched);
        return edit && !IsFigureInProgress(textAfterTyping(edit, typed));
    }
};

} // namespace

bool IsFigureInProgress(const QString& text) {
    const QString t = text.trimmed();
    const QChar point = QLocale::system().decimalPoint().at(0);
    bool pointSeen = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isDigit() && c.unicode() < 128)
            continue;
        if (c == QLatin1Char('-') && i == 0)
            continue;
        // The dot and the locale's own point share one flag: "1.5" passes, "1.5.2" fails at its
        // second dot.
        if ((c == QLatin1Char('.') || c == point) && !pointSeen) {
            pointSeen = true;
            continue;
        }
        return false;
    }
    // Empty text and a lone "-" pass too, so a figure can be typed from its first key.
    return true;
}

void MakePayField(QLineEdit* edit) {
    // The edit is the filter's parent and deletes it along with itself.
    edit->installEventFilter(new PayFieldFilter(edit));
}
