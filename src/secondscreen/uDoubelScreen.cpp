/*
 * Runs the customer's screen: two titles, a picture behind each panel, the sale's four figures and
 * a video, with a settings bar that Run hides when it moves the window to the last monitor.
 * LoadScreenSettings fills labels and boxes from the settings file on show; edits go straight to
 * the labels, and SaveScreenSettings reads them back from there. Timer1 moves the sub-title and
 * wakes Timer2 when a total in ctx is not zero. Timer2 copies the totals to the labels and, in
 * show type 2, switches between figures and video.
 */
#include "uDoubelScreen.h"

#include "ScreenValues.h"
#include "config/IniFile.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

const QString section = QStringLiteral("doublescreen");
const QString designSubtitle = QStringLiteral("~~~~~~~~~~~欢迎光临~~~~~~~~~~~~~~~~");
const QString designFont = QStringLiteral("宋体");
const QColor designColor = Qt::blue;

// Qt::green is the full 0,255,0 and so stands under Lime, while Green is the half-bright 0,128,0.
// The names are only shown; the settings file gets the number from StoredColor.
const QList<std::pair<const char*, QColor>> basicColors{{"Black", Qt::black},
                                                        {"Maroon", QColor(128, 0, 0)},
                                                        {"Green", QColor(0, 128, 0)},
                                                        {"Olive", QColor(128, 128, 0)},
                                                        {"Navy", QColor(0, 0, 128)},
                                                        {"Purple", QColor(128, 0, 128)},
                                                        {"Teal", QColor(0, 128, 128)},
                                                        {"Gray", QColor(128, 128, 128)},
                                                        {"Silver", QColor(192, 192, 192)},
                                                        {"Red", Qt::red},
                                                        {"Lime", Qt::green},
                                                        {"Yellow", Qt::yellow},
                                                        {"Blue", Qt::blue},
                                                        {"Fuchsia", Qt::magenta},
                                                        {"Aqua", Qt::cyan},
                                                        {"White", Qt::white}};

// The designed type: 56 and 48 pixels on a 96-dpi monitor, kept in points as the settings are.
constexpr int titlePoints = 42, figurePoints = 36;

// The text colour lives in the palette's WindowText role. Loading, editing and saving all use that
// same role, so a colour set by other means would not be saved.
QLabel* label(QWidget* parent, const char* name, const QString& text, int points) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont font(designFont);
    font.setPointSize(points);
    font.setBold(true);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, designColor);
    l->setPalette(palette);
    return l;
}

QComboBox* colorBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    // Each item carries its stored number as data, which is what showColor searches for and what
    // the colour handler turns back into a QColor.
    for (const auto& [colorName, color] : basicColors)
        box->addItem(QLatin1String(colorName), StoredColor(color));
    return box;
}

// Shows the colour in the box, adding it when it is none of the named ones.
void showColor(QComboBox* box, const QColor& color) {
    int at = box->findData(StoredColor(color));
    if (at < 0) {
        // A colour such as 10,20,30 has the number 1971210 and no name in the list, so it is added
        // as #0a141e. The next search finds it and adds no second entry.
        box->addItem(color.name(), StoredColor(color));
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
}

QComboBox* sizeBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    // Editable, so that a size the font does not list can be typed. The items come later from
    // showFontOf, since they depend on the font family.
    box->setEditable(true);
    return box;
}

QFontComboBox* fontBox(QWidget* parent, const char* name) {
    auto* box = new QFontComboBox(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// A whole number stored under the key; none when absent or not a whole number.
std::optional<qint64> storedNumber(const QString& ini, const char* key) {
    // An empty text, "abc" and "12.5" all fail the conversion and count as not stored, whereas a
    // stored 0 is a value of its own.
    bool ok = false;
    const qint64 value = ReadIniValue(ini, section, QLatin1String(key)).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

int lastMonitorWidth() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The last screen is also the one Run moves the window to. The 0 for no screen makes
    // NextSubtitleLeft use the panel's width instead.
    return screens.isEmpty() ? 0 : screens.last()->geometry().width();
}

} // namespace

void PicturePanel::setPicture(const QPixmap& picture) {
    image = picture;
    update();
}

void PicturePanel::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (image.isNull())
        return;
    QPainter painter(this);
    // The picture is stretched to the whole panel without keeping its proportions, and is drawn
    // before the child labels, which therefore stay readable on top.
    painter.drawPixmap(rect(), image);
}

TfrmDoubelScreen::TfrmDoubelScreen(TerminalContext& ctx, QWidget* parent)
    : TfrmRootFullSreen(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmDoubelScreen"));
    setWindowTitle(QStringLiteral("双屏显示"));
    // The sale window must go on taking input while this one is open.
    setModal(false);

    Panel3 = new QWidget(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(106);
    suiButton2 = MakeButton(Panel3, "suiButton2", QStringLiteral("Select Video Playing"));
    suiButton1 = MakeButton(Panel3, "suiButton1", QStringLiteral("Run"));
    suiButton3 = MakeButton(Panel3, "suiButton3", QStringLiteral("Lower BG Picture"));
    suiButton4 = MakeButton(Panel3, "suiButton4", QStringLiteral("Upper BG Picture"));
    suiButton5 = MakeButton(Panel3, "suiButton5", QStringLiteral("Save"));
    auto* buttons = new QGridLayout;
    buttons->addWidget(suiButton2, 0, 0);
    buttons->addWidget(suiButton1, 0, 1);
    buttons->addWidget(suiButton3, 1, 0);
    buttons->addWidget(suiButton4, 1, 1);
    buttons->addWidget(suiButton5, 2, 0, 1, 2);

    // Puts the widgets two to a row in the order given: index 2 lands in row 1, column 0. The
    // layout also makes the box their parent.
    auto group = [this](const QString& title, QList<QWidget*> widgets) {
        auto* box = new QGroupBox(title, Panel3);
        auto* grid = new QGridLayout(box);
        for (int i = 0; i < widgets.size(); ++i)
            grid->addWidget(widgets[i], i / 2, i % 2);
        return box;
    };
    EdtTopMain = MakeEdit(Panel3, "EdtTopMain");
    suiFontTopMain = fontBox(Panel3, "suiFontTopMain");
    suiFontTopMainSize = sizeBox(Panel3, "suiFontTopMainSize");
    suiFontTopMainColor = colorBox(Panel3, "suiFontTopMainColor");
    EditTopAss = MakeEdit(Panel3, "EditTopAss");
    EditTopAssFont = fontBox(Panel3, "EditTopAssFont");
    EditTopAssFontsize = sizeBox(Panel3, "EditTopAssFontsize");
    EditTopAssColor = colorBox(Panel3, "EditTopAssColor");
    EdtMainFont = fontBox(Panel3, "EdtMainFont");
    EdtMainFontColor = colorBox(Panel3, "EdtMainFontColor");
    EdtMainFontSize = sizeBox(Panel3, "EdtMainFontSize");
    suiRgpShowType = new QComboBox(Panel3);
    suiRgpShowType->setObjectName(QStringLiteral("suiRgpShowType"));
    // The order is part of the settings format: the index is saved as ShowType, and the code tests
    // for 1 (video) and 2 (both).
    suiRgpShowType->addItems({"Display Payment Info", "Display Video", "Display Both"});
    // The designed captions of the last two boxes said what the other one does.
    suichkShowTop = new QCheckBox(QStringLiteral("Upper BG Picture"), Panel3);
    suichkShowTop->setObjectName(QStringLiteral("suichkShowTop"));
    suichkShowMain = new QCheckBox(QStringLiteral("Lower BG Picture"), Panel3);
    suichkShowMain->setObjectName(QStringLiteral("suichkShowMain"));
    suichNoScroll = new QCheckBox(QStringLiteral("Sub-title stands still"), Panel3);
    suichNoScroll->setObjectName(QStringLiteral("suichNoScroll"));

    auto* bar = new QHBoxLayout(Panel3);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addLayout(buttons);
    bar->addWidget(group(QStringLiteral("Main Title"),
                         {EdtTopMain, suiFontTopMain, suiFontTopMainSize, suiFontTopMainColor}));
    bar->addWidget(group(QStringLiteral("Sub-title"),
                         {EditTopAss, EditTopAssFont, EditTopAssFontsize, EditTopAssColor}));
    bar->addWidget(group(QStringLiteral("Payment Character's Colour"),
                         {EdtMainFont, EdtMainFontColor, EdtMainFontSize}));
    bar->addWidget(group(QStringLiteral("Parameter Setting"),
                         {suiRgpShowType, suichkShowTop, suichkShowMain, suichNoScroll}));

    PanleTop = new PicturePanel(Panel1);
    PanleTop->setObjectName(QStringLiteral("PanleTop"));
    PanleTop->setFixedHeight(209);
    // The two titles are in no layout, which is what lets the sub-title be moved by Timer1. In
    // return their size must be adjusted by hand after each change of text or font.
    LabelTop2 = label(PanleTop, "LabelTop2", designTitle(), titlePoints);
    Label2 = label(PanleTop, "Label2", designSubtitle, titlePoints);
    LabelTop2->move(20, 10);
    Label2->move(20, 110);

    PanleMain = new PicturePanel(Panel1);
    PanleMain->setObjectName(QStringLiteral("PanleMain"));
    lblQty = label(PanleMain, "lblQty", QStringLiteral("Total Qty:"), figurePoints);
    lblQtyValue = label(PanleMain, "lblQtyValue", QString(), figurePoints);
    lblRecive = label(PanleMain, "lblRecive", QStringLiteral(" Receivable:"), figurePoints);
    lblReciveValue = label(PanleMain, "lblReciveValue", QString(), figurePoints);
    lblAmt = label(PanleMain, "lblAmt", QStringLiteral("Total Amt:"), figurePoints);
    lblAmtValue = label(PanleMain, "lblAmtValue", QString(), figurePoints);
    lblAdjust = label(PanleMain, "lblAdjust", QStringLiteral("Change:"), figurePoints);
    lblAdjustValue = label(PanleMain, "lblAdjustValue", QString(), figurePoints);
    auto* grid = new QGridLayout(PanleMain);
    grid->addWidget(lblQty, 0, 0);
    grid->addWidget(lblQtyValue, 0, 1);
    grid->addWidget(lblRecive, 0, 2);
    grid->addWidget(lblReciveValue, 0, 3);
    grid->addWidget(lblAmt, 1, 0);
    grid->addWidget(lblAmtValue, 1, 1);
    grid->addWidget(lblAdjust, 1, 2);
    grid->addWidget(lblAdjustValue, 1, 3);
    lblHint = new QLabel(PanleMain);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setWordWrap(true);
    grid->addWidget(lblHint, 2, 0, 1, 4);
    lblHint->hide();
    // The video is kept out of the grid, as it has to cover the labels; startVideo gives it its
    // place and raises it.
    video = new QVideoWidget(PanleMain);
    video->setObjectName(QStringLiteral("video"));
    video->hide();
    player = new QMediaPlayer(this);
    player->setVideoOutput(video);

    // The window takes the monitor's size whatever its texts need.
    TfrmRootFullSreen::layout()->setSizeConstraint(QLayout::SetNoConstraint);
    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The settings bar and the top panel have fixed heights and the main panel takes the rest.
    // With the bar hidden and Panel1 1080 pixels high, that is 1080 - 209 = 871, or all of it once
    // the top panel is hidden too.
    layout->addWidget(Panel3);
    layout->addWidget(PanleTop);
    layout->addWidget(PanleMain, 1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(300);
    Timer2 = new QTimer(this);
    Timer2->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    // Only Timer1 starts here. Timer2 waits until Timer1 sees a figure to show.
    Timer1->start();

    // textEdited comes only from the user's typing, so the setText calls in LoadScreenSettings do
    // not run this handler.
    connect(EdtTopMain, &QLineEdit::textEdited, this, [this](const QString& text) {
        LabelTop2->setText(text);
        LabelTop2->adjustSize();
    });
    connect(EditTopAss, &QLineEdit::textEdited, this, [this](const QString& text) {
        Label2->setText(text);
        Label2->adjustSize();
    });
    connectFontGroup(suiFontTopMain, suiFontTopMainSize, suiFontTopMainColor, {LabelTop2});
    connectFontGroup(EditTopAssFont, EditTopAssFontsize, EditTopAssColor, {Label2});
    connectFontGroup(EdtMainFont, EdtMainFontSize, EdtMainFontColor, captions());
    connect(suiButton1, &QPushButton::clicked, this, [this] { Run(); });
    connect(suiButton2, &QPushButton::clicked, this, [this] { chooseVideo(); });
    connect(suiButton3, &QPushButton::clicked, this, [this] { choosePicture(PanleMain, "MainPictruepath"); });
    connect(suiButton4, &QPushButton::clicked, this, [this] { choosePicture(PanleTop, "TopPictruepath"); });
    connect(suiButton5, &QPushButton::clicked, this, [this] { SaveScreenSettings(); });
    // A video that cannot be played leaves the rest of the screen and says why on it: a message
    // box here would stop the cashier's sale screen.
    connect(player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& reason) {
        // The video has to be hidden first, as it lies over the hint label.
        closeVideo();
        showHint(QStringLiteral("The video can not be played: ") + reason);
    });
}

TfrmDoubelScreen::~TfrmDoubelScreen() {
    // The panels holding the video go first: the player must not report into them any more.
    player->disconnect(this);
    // The order matters: with the connection already cut, an error raised by stopping can no
    // longer call closeVideo or showHint on a window being destroyed.
    player->stop();
    player->setVideoOutput(nullptr);
}

QList<QLabel*> TfrmDoubelScreen::figures() const {
    return {lblQtyValue, lblAmtValue, lblReciveValue, lblAdjustValue};
}

// Serves both as the first text of the label and as the fallback when no title was ever saved.
QString TfrmDoubelScreen::designTitle() const {
    return ctx.TerminalShop.ShopName.isEmpty()
               ? QStringLiteral("Welcome")
               : QStringLiteral("Welcome to %1").arg(ctx.TerminalShop.ShopName);
}

int TfrmDoubelScreen::showType() const {
    return suiRgpShowType->currentIndex();
}

bool TfrmDoubelScreen::anyFigure() const {
    // One total other than zero is enough to count as a sale to show, so a bill of amount 0 with a
    // quantity of 2 still appears. All four must be back at 0 before the screen returns to its
    // idle state.
    return ctx.BillTotalQty != 0 || ctx.BillTotalAmount != 0 || ctx.LastReceivedAmount != 0 ||
           ctx.LastChangeAmount != 0;
}

void TfrmDoubelScreen::FormShow() {
    // The settings are read again at each show, so title, font and colour changes that were not
    // saved are replaced by the stored ones.
    LoadScreenSettings();
}

void TfrmDoubelScreen::LoadScreenSettings() {
    const QString ini = ctx.IniFilePath;
    auto text = [&](const char* key) { return ReadIniValue(ini, section, QLatin1String(key)); };
    // Absent or unreadable keys keep the designed font, colour and size.
    auto applyFont = [&](QList<QLabel*> labels, const char* nameKey, const char* colorKey,
                         const char* sizeKey) {
        for (QLabel* l : labels) {
            QFont font = l->font();
            if (!text(nameKey).isEmpty())
                font.setFamily(text(nameKey));
            // Sizes from 1 to 999 are accepted. A stored 0, -5 or 1000 leaves the label's present
            // size, because a point size must be above zero and a huge one would fill the screen.
            if (const auto size = storedNumber(ini, sizeKey); size && *size > 0 && *size < 1000)
                font.setPointSize(static_cast<int>(*size));
            l->setFont(font);
            if (const auto color = storedNumber(ini, colorKey)) {
                QPalette palette = l->palette();
                palette.setColor(QPalette::WindowText, ColorFromStored(*color));
                l->setPalette(palette);
            }
            l->adjustSize();
        }
    };
    // A title saved empty stays empty; only one never saved shows the design's.
    LabelTop2->setText(FindIniValue(ini, section, QStringLiteral("TopMain")).value_or(designTitle()));
    applyFont({LabelTop2}, "TopMainFontName", "TopMainFontColor", "TopMainFontSize");
    Label2->setText(FindIniValue(ini, section, QStringLiteral("AccMain")).value_or(designSubtitle));
    applyFont({Label2}, "AccMainFontName", "AccMainFontColor", "AccMainFontSize");
    applyFont(captions(), "MainFontName", "MainFontColor", "MainFontSize");

    // The boxes are filled from the labels, not from the file, so they show what is really
    // displayed, including the fallbacks for absent keys.
    EdtTopMain->setText(LabelTop2->text());
    EditTopAss->setText(Label2->text());
    showFontOf(LabelTop2, suiFontTopMain, suiFontTopMainSize, suiFontTopMainColor);
    showFontOf(Label2, EditTopAssFont, EditTopAssFontsize, EditTopAssColor);
    // One label speaks for the whole group, which shares its font, size and colour; saving reads
    // the same label.
    showFontOf(lblQty, EdtMainFont, EdtMainFontSize, EdtMainFontColor);

    const qint64 type = storedNumber(ini, "ShowType").value_or(0);
    // A stored 7 or an unreadable text falls back to 0, the payment info, since the box has no
    // such item.
    suiRgpShowType->setCurrentIndex(type >= 0 && type <= 2 ? static_cast<int>(type) : 0);
    suichkShowTop->setChecked(text("ShowTopPic") == QLatin1String("1"));
    suichkShowMain->setChecked(text("ShowMainPic") == QLatin1String("1"));
    suichNoScroll->setChecked(text("TopScroll") == QLatin1String("1"));

    // An old hint goes before the pictures and the video are tried, so that a hint standing
    // afterwards belongs to this load.
    lblHint->hide();
    auto loadPicture = [&](PicturePanel* panel, const QString& path) {
        QPixmap picture;
        if (picture.load(path))
            panel->setPicture(picture);
        else
            showHint(QStringLiteral("The picture [%1] can not be loaded!").arg(path));
    };
    // A picture needs both its tick and a stored path; the path alone is kept in the file but not
    // used.
    if (suichkShowTop->isChecked() && !text("TopPictruepath").isEmpty())
        loadPicture(PanleTop, text("TopPictruepath"));
    if (suichkShowMain->isChecked() && !text("MainPictruepath").isEmpty())
        loadPicture(PanleMain, text("MainPictruepath"));

    for (QLabel* l : figures())
        l->clear();
    // Both video modes begin with the video alone. In type 2 the figures come back through Timer2
    // once a total is not zero.
    if (showType() == 1 || showType() == 2) {
        PanleTop->hide();
        startVideo(text("Moviepath"));
        showFigures(false);
    }
}

// Writes what the labels show. The paths of the pictures and the video are not among these keys,
// as they are stored at the moment they are chosen.
void TfrmDoubelScreen::SaveScreenSettings() {
    auto write = [this](const char* key, const QString& value) {
        WriteIniValue(ctx.IniFilePath, section, QLatin1String(key), value);
    };
    auto writeFont = [&](QLabel* l, const char* nameKey, const char* colorKey, const char* sizeKey) {
        write(nameKey, l->font().family());
        write(colorKey, QString::number(StoredColor(l->palette().color(QPalette::WindowText))));
        write(sizeKey, QString::number(l->font().pointSize()));
    };
    write("TopMain", LabelTop2->text());
    writeFont(LabelTop2, "TopMainFontName", "TopMainFontColor", "TopMainFontSize");
    write("AccMain", Label2->text());
    writeFont(Label2, "AccMainFontName", "AccMainFontColor", "AccMainFontSize");
    writeFont(lblQty, "MainFontName", "MainFontColor", "MainFontSize");
    write("ShowType", QString::number(showType()));
    write("ShowTopPic", suichkShowTop->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    write("ShowMainPic", suichkShowMain->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    write("TopScroll", suichNoScroll->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TfrmDoubelScreen::showFontOf(QLabel* l, QFontComboBox* font, QComboBox* size, QComboBox* color) {
    // Refilling the boxes would otherwise fire the handlers of connectFontGroup: the first size
    // added to the emptied list becomes current and would be set on the labels.
    const QSignalBlocker blockFont(font), blockSize(size), blockColor(color);
    font->setCurrentFont(l->font());
    size->clear();
    for (int points : QFontDatabase::pointSizes(l->font().family()))
        size->addItem(QString::number(points));
    // In an editable box this also shows a size that is not in the list, such as 42 where the font
    // offers only 36 and 48.
    size->setCurrentText(QString::number(l->font().pointSize()));
    showColor(color, l->palette().color(QPalette::WindowText));
}

// Ties three boxes to a set of labels. Each handler changes one property and leaves the others as
// they are, so labels differing in size keep their sizes when the family changes.
void TfrmDoubelScreen::connectFontGroup(QFontComboBox* font, QComboBox* size, QComboBox* color,
                                        QList<QLabel*> labels) {
    auto change = [labels](const std::function<void(QFont&)>& edit) {
        for (QLabel* l : labels) {
            QFont f = l->font();
            edit(f);
            l->setFont(f);
            l->adjustSize();
        }
    };
    connect(font, &QFontComboBox::currentFontChanged, this, [=, this](const QFont& chosen) {
        change([&](QFont& f) { f.setFamily(chosen.family()); });
        // The sizes on offer depend on the family, so the list is built anew from the first label,
        // which already has the new font.
        showFontOf(labels.first(), font, size, color);
    });
    connect(size, &QComboBox::currentTextChanged, this, [=](const QString& text) {
        bool ok = false;
        const int points = text.toInt(&ok);
        // This runs at each keystroke: typing 36 sets 3 and then 36. An emptied box fails the
        // conversion and leaves the labels alone.
        if (ok && points > 0 && points < 1000)
            change([&](QFont& f) { f.setPointSize(points); });
    });
    connect(color, &QComboBox::activated, this, [=](int index) {
        const QColor chosen = ColorFromStored(color->itemData(index).toLongLong());
        for (QLabel* l : labels) {
            QPalette palette = l->palette();
            palette.setColor(QPalette::WindowText, chosen);
            l->setPalette(palette);
        }
    });
}

void TfrmDoubelScreen::choosePicture(PicturePanel* panel, const char* key) {
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QString(), QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (path.isEmpty())
        return;
    QPixmap picture;
    // Loading into a local picture first means that a file that fails leaves both the panel and
    // the stored path unchanged.
    if (!picture.load(path)) {
        ShowHint(ctx, QStringLiteral("The picture [%1] can not be loaded!").arg(path));
        return;
    }
    panel->setPicture(picture);
    WriteIniValue(ctx.IniFilePath, section, QLatin1String(key), path);
}

void TfrmDoubelScreen::chooseVideo() {
    const QString path = QFileDialog::getOpenFileName(this);
    if (path.isEmpty())
        return;
    PanleTop->hide();
    startVideo(path);
    // Stores the file the player holds, not the one picked: when startVideo turned the pick down,
    // the player still has its earlier source.
    WriteIniValue(ctx.IniFilePath, section, QStringLiteral("Moviepath"), player->source().toLocalFile());
}

void TfrmDoubelScreen::startVideo(const QString& file) {
    // Ends the running video before the file is checked, so a missing file leaves the hint in view
    // and not the old film.
    closeVideo();
    if (!QFileInfo(file).isFile()) { // no player error comes for a file that is not there
        showHint(QStringLiteral("The video can not be played: the file [%1] is missing").arg(file));
        return;
    }
    player->setSource(QUrl::fromLocalFile(file));
    // videoRect is set by Run. Until then it is invalid and the video just fills the main panel.
    video->setGeometry(videoRect.isValid() ? videoRect : PanleMain->rect());
    video->show();
    video->raise();
    // The film plays once; this code starts it again only when Timer2 returns to idle, the
    // settings are loaded or a video is chosen.
    player->setLoops(1);
    player->play();
}

void TfrmDoubelScreen::closeVideo() {
    // The player keeps its source, which chooseVideo may read afterwards.
    player->stop();
    video->hide();
}

void TfrmDoubelScreen::showHint(const QString& text) {
    // The hint stays until LoadScreenSettings hides it; a later one replaces its text.
    lblHint->setText(text);
    lblHint->show();
}

void TfrmDoubelScreen::showFigures(bool shown) {
    for (QLabel* l : captions() + figures())
        l->setVisible(shown);
}

void TfrmDoubelScreen::Run() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With a single monitor the window would cover the cashier's own screen, so nothing is changed
    // before this check.
    if (screens.size() < 2) {
        ShowHint(ctx, QStringLiteral("You have only one monitor, you can not dual display！！"));
        return;
    }
    const QRect monitor = screens.last()->geometry();
    Panel3->hide();
    // A maximized or full-screen window does not reliably take a new geometry, so the state is
    // reset first.
    setWindowState(Qt::WindowNoState);
    setGeometry(monitor);
    // Centres the title: on a monitor 1920 wide a label of 600 goes to 960 - 300 = 660. The height
    // it stands at is kept.
    LabelTop2->move(monitor.width() / 2 - LabelTop2->width() / 2, LabelTop2->y());
    videoRect = QRect(0, 0, monitor.width(), monitor.height());
    // A film already running is resized here; one started later gets the rectangle in startVideo.
    if (video->isVisible())
        video->setGeometry(videoRect);
    // The customer's screen needs no keyboard: it goes back to the cashier's screen.
    if (parentWidget())
        parentWidget()->activateWindow();
}

void TfrmDoubelScreen::Timer1Timer() {
    // On a monitor 1920 wide the text starts at 1820, needs 182 steps of 10 pixels to reach 0 and
    // jumps back on the next, about 55 seconds a round at 300 ms a step.
    if (!suichNoScroll->isChecked())
        Label2->move(NextSubtitleLeft(Label2->x(), lastMonitorWidth(), PanleTop->width()), Label2->y());
    // Timer2 takes over at once, so that a change shows within the 300 ms of this timer.
    if (showType() != 1 && anyFigure() && !Timer2->isActive()) {
        Timer2->start();
        Timer2Timer();
    }
}

void TfrmDoubelScreen::Timer2Timer() {
    if (showType() == 1)
        return;
    // While a sale is shown this repeats every 200 ms, so changed totals appear without the sale
    // code having to call this window.
    if (anyFigure()) {
        lblQtyValue->setText(ScreenNumber(ctx.BillTotalQty));
        lblAmtValue->setText(ScreenNumber(ctx.BillTotalAmount));
        lblReciveValue->setText(ScreenNumber(ctx.LastReceivedAmount));
        lblAdjustValue->setText(ScreenNumber(ctx.LastChangeAmount));
        if (showType() == 2) {
            PanleTop->show();
            // Repeating these calls at each tick does no harm: the video is already stopped and
            // the labels are already visible.
            closeVideo();
            showFigures(true);
        }
        return;
    }
    // With no sale the values are blank, not 0.
    for (QLabel* l : figures())
        l->clear();
    if (showType() == 2) {
        PanleTop->hide();
        startVideo(ReadIniValue(ctx.IniFilePath, section, QStringLiteral("Moviepath")));
        showFigures(false);
        // Without this stop the next tick would find no figure again and restart the film every
        // 200 ms. Timer1 starts Timer2 anew with the next sale. In type 0 the timer simply keeps
        // running.
        Timer2->stop();
    }
}
