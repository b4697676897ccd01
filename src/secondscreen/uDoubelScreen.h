#pragma once

#include "ui/uRoot.h"

#include <QPixmap>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QMediaPlayer;
class QPushButton;
class QTimer;
class QVideoWidget;
struct TerminalContext;

// A panel that draws its picture stretched over the whole panel.
class PicturePanel : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return image; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap image;
};

// The customer's second screen: title, moving sub-title and the four figures of the sale, or a
// video between sales. A settings bar on top edits texts, fonts, colours, pictures and the video
// (section doublescreen of QTSet.ini); Run moves the window onto the last monitor.
class TfrmDoubelScreen : public TfrmRootFullSreen {
    Q_OBJECT
  public:
    explicit TfrmDoubelScreen(TerminalContext& ctx, QWidget* parent = nullptr);
    ~TfrmDoubelScreen() override;

    QWidget* Panel3; // the settings bar
    QPushButton *suiButton1, *suiButton2, *suiButton3, *suiButton4, *suiButton5;
    QLineEdit *EdtTopMain, *EditTopAss;
    QFontComboBox *suiFontTopMain, *EditTopAssFont, *EdtMainFont;
    QComboBox *suiFontTopMainSize, *EditTopAssFontsize, *EdtMainFontSize;
    QComboBox *suiFontTopMainColor, *EditTopAssColor, *EdtMainFontColor;
    QComboBox* suiRgpShowType;
    QCheckBox *suichkShowTop, *suichkShowMain, *suichNoScroll;
    PicturePanel *PanleTop, *PanleMain;
    QLabel *LabelTop2, *Label2;
    QLabel *lblQty, *lblQtyValue, *lblRecive, *lblReciveValue, *lblAmt, *lblAmtValue, *lblAdjust,
        *lblAdjustValue;
    QLabel* lblHint; // what could not be shown (a picture, the video), without stopping anyone
    QTimer *Timer1, *Timer2;
    QMediaPlayer* player;
    QVideoWidget* video;

    void LoadScreenSettings();
    void SaveScreenSettings();
    void Run();
    void Timer1Timer();
    void Timer2Timer();

  protected:
    void FormShow() override;

  private:
    QList<QLabel*> captions() const { return {lblQty, lblAmt, lblRecive, lblAdjust}; }
    QList<QLabel*> figures() const;
    void startVideo(const QString& file);
    void closeVideo();
    void showFigures(bool shown);
    void showHint(const QString& text);
    void choosePicture(PicturePanel* panel, const char* key);
    void chooseVideo();
    void connectFontGroup(QFontComboBox* font, QComboBox* size, QComboBox* color, QList<QLabel*> labels);
    void showFontOf(QLabel* label, QFontComboBox* font, QComboBox* size, QComboBox* color);
    bool anyFigure() const;
    int showType() const;
    QString designTitle() const; // "Welcome to" the terminal's shop

    TerminalContext& ctx;
    QRect videoRect;
};
