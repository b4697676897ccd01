#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Plays a script against the modal dialogs a piece of code opens: each step waits for the
// dialog with its object name to be the active modal window and acts on it. A dialog nobody
// expected, or one left waiting too long, is rejected and noted, so a test never hangs.
class ModalScript : public QObject {
  public:
    using Action = std::function<void(QWidget*)>;

    ModalScript() {
        timer.setInterval(5);
        // Each tick runs from a posted event, not from the timer's own activation: an action that
        // opens a further dialog then waits in its loop while the timer keeps ticking there.
        connect(&timer, &QTimer::timeout, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { tick(); }, Qt::QueuedConnection);
        });
        timer.start();
    }

    ModalScript& on(const QString& dialog, Action action) {
        steps.append({dialog, std::move(action)});
        return *this;
    }

    bool finished() const { return steps.isEmpty(); }
    QStringList unexpected; // dialogs that appeared out of script

    // Helpers for actions.
    template <typename T = QWidget> static T* child(QWidget* dialog, const char* name) {
        return dialog->findChild<T*>(QLatin1String(name));
    }
    static void type(QWidget* dialog, const char* field, const QString& text) {
        auto* edit = child<QLineEdit>(dialog, field);
        edit->setFocus();
        edit->setText(text);
    }
    static void click(QWidget* dialog, const char* button) { child<QPushButton>(dialog, button)->click(); }
    static void key(QWidget* dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(target, key, modifiers);
    }

  private:
    struct Step {
        QString dialog;
        Action action;
    };

    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || busy.contains(modal)) // its action is still running (below a dialog it opened)
            return;
        if (!steps.isEmpty() && modal->objectName() == steps.first().dialog) {
            const Step step = steps.takeFirst();
            waited = 0;
            busy.append(modal);
            step.action(modal); // may open further dialogs, which the following steps then play
            busy.removeOne(modal);
            return;
        }
        if (++waited > 600) { // three seconds
            unexpected << modal->objectName();
            waited = 0;
            QMetaObject::invokeMethod(modal, "reject");
        }
    }

    QTimer timer;
    QList<Step> steps;
    QList<QWidget*> busy;
    int waited = 0;
};
