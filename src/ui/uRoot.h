#pragma once

#include <QDialog>

class QKeyEvent;

// Return or the keypad's Enter.
bool IsEnterKey(const QKeyEvent* event);

// The base of every screen: sees each key before the focused control does, Enter and the arrow
// keys walk between fields, Esc closes. Centred, Times New Roman 9 pt on a light-grey ground.
class TfrmRoot : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmRoot(QWidget* parent = nullptr);
    ~TfrmRoot() override;

    // Ground colour of every screen.
    static QColor GroundColor();

  protected:
    // Returns true when the key was taken (swallowed). Screens that add keys override this and
    // call the base for the shared handling; screens that replace it do not.
    virtual bool FormKeyDown(QKeyEvent* event);
    // Called on every show, after the window is visible (not when it comes back from minimised).
    virtual void FormShow() {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool arrowStaysInControl(QWidget* focused, int key, Qt::KeyboardModifiers modifiers) const;
    bool moveFocus(bool forward);
};

// A screen with the title bar of the platform (close, minimise, maximise) and a frame of its own, so
// that a dialog over another screen stands out also where no window manager draws one.
class TfrmRootSui : public TfrmRoot {
    Q_OBJECT
  public:
    explicit TfrmRootSui(QWidget* parent = nullptr);

    // Colour of the frame.
    static QColor FrameColor();

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The base of all dialogs: fixed border, no maximise button.
class TfrmRootDialog : public TfrmRootSui {
    Q_OBJECT
  public:
    explicit TfrmRootDialog(QWidget* parent = nullptr);
};

// A borderless screen covering the whole primary screen; its content goes into Panel1.
class TfrmRootFullSreen : public TfrmRoot {
    Q_OBJECT
  public:
    explicit TfrmRootFullSreen(QWidget* parent = nullptr);
    QWidget* Panel1 = nullptr;

  protected:
    void FormCreate();
};
