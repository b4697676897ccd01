#include "../sale/SaleScreenFixture.h"
#include "config/IniFile.h"
#include "sale/uQTSale.h"
#include "secondscreen/ScreenValues.h"
#include "secondscreen/uDoubelScreen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QProcess>
#include <QPushButton>
#include <QVideoWidget>

using S = ModalScript;
using namespace DemoGoods;

namespace {

const QString section = "doublescreen";

// A short clip made by GStreamer's test source; empty when it cannot be made.
QString testClip(const QTemporaryDir& dir) {
    const QString path = dir.filePath("clip.webm");
    QProcess gst;
    gst.start("gst-launch-1.0",
              {"-q", "videotestsrc", "num-buffers=60", "!", "video/x-raw,width=160,height=120", "!", "vp8enc",
               "!", "webmmux", "!", "filesink", "location=" + path});
    return gst.waitForFinished(60000) && gst.exitCode() == 0 ? path : QString();
}

bool waitFor(const std::function<bool()>& condition, int ms = 3000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition())
            return true;
        QTest::qWait(20);
    }
    return condition();
}

} // namespace

TEST(SecondScreen, FiguresColoursAndTheSubtitleStep) {
    struct Figure {
        double value;
        const char* shown;
    };
    for (const Figure& f : {Figure{87.64999999999999, "87.65"}, Figure{3, "3"}, Figure{0.1 + 0.2, "0.3"},
                            Figure{-12.65, "-12.65"}, Figure{1234567.5, "1234567.5"}})
        EXPECT_EQ(ScreenNumber(f.value), f.shown) << f.shown;
    EXPECT_EQ(ColorFromStored(255), QColor(Qt::red));
    EXPECT_EQ(ColorFromStored(16711680), QColor(Qt::blue));
    EXPECT_EQ(StoredColor(QColor(1, 2, 3)), 1 + 2 * 256 + 3 * 65536);
    EXPECT_EQ(NextSubtitleLeft(30, 1024, 800), 20);
    EXPECT_EQ(NextSubtitleLeft(0, 1024, 800), 924); // back to the right on a 1024-pixel monitor
    EXPECT_EQ(NextSubtitleLeft(-3, 0, 800), 700);   // no monitor reported: the panel's width
}

TEST(SecondScreen, SettingsLoadAndSave) {
    SaleScreenFixture t;
    const QList<std::pair<const char*, const char*>> keys{{"TopMain", "Riverside welcomes you"},
                                                          {"TopMainFontName", "DejaVu Sans"},
                                                          {"TopMainFontColor", "255"},
                                                          {"TopMainFontSize", "30"},
                                                          {"AccMain", "Fresh bread at 7"},
                                                          {"AccMainFontName", "DejaVu Serif"},
                                                          {"AccMainFontColor", "32768"},
                                                          {"AccMainFontSize", "20"},
                                                          {"MainFontName", "DejaVu Sans"},
                                                          {"MainFontColor", "16711680"},
                                                          {"MainFontSize", "24"},
                                                          {"ShowType", "0"},
                                                          {"ShowTopPic", "0"},
                                                          {"ShowMainPic", "0"},
                                                          {"TopScroll", "1"}};
    for (const auto& [key, value] : keys)
        WriteIniValue(t.ctx->IniFilePath, section, key, value);
    TfrmDoubelScreen screen(*t.ctx);
    screen.show();
    EXPECT_EQ(screen.windowTitle(), "双屏显示");
    EXPECT_EQ(screen.LabelTop2->text(), "Riverside welcomes you");
    EXPECT_EQ(screen.LabelTop2->font().pointSize(), 30);
    EXPECT_EQ(screen.LabelTop2->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(screen.Label2->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(screen.lblAdjust->font().pointSize(), 24);
    EXPECT_EQ(screen.EditTopAss->text(), "Fresh bread at 7");
    EXPECT_EQ(screen.suiFontTopMainSize->currentText(), "30");
    EXPECT_EQ(screen.suiFontTopMainColor->currentText(), "Red");
    EXPECT_TRUE(screen.suichNoScroll->isChecked());
    // The sub-title stands still.
    const int left = screen.Label2->x();
    QTest::qWait(700);
    EXPECT_EQ(screen.Label2->x(), left);

    // Edits take effect at once and Save writes them.
    screen.EdtTopMain->setText("Good morning");
    emit screen.EdtTopMain->textEdited("Good morning");
    screen.suiFontTopMainSize->setCurrentText("36");
    screen.suiRgpShowType->setCurrentIndex(2);
    screen.suichNoScroll->setChecked(false);
    screen.suiButton5->click();
    EXPECT_EQ(screen.LabelTop2->text(), "Good morning");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, section, "TopMain"), "Good morning");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, section, "TopMainFontSize"), "36");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, section, "TopMainFontColor"), "255");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, section, "ShowType"), "2");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, section, "TopScroll"), "0");
    // Moving again: ten pixels a step to the left (waited for, so a busy machine is no failure).
    QElapsedTimer waited;
    waited.start();
    while (screen.Label2->x() >= left && waited.elapsed() < 5000)
        QTest::qWait(50);
    EXPECT_LT(screen.Label2->x(), left);
}

TEST(SecondScreen, AbsentKeysKeepTheDesignAndRunNeedsTwoMonitors) {
    SaleScreenFixture t;
    WriteIniValue(t.ctx->IniFilePath, section, "TopMainFontSize", "big");
    TfrmDoubelScreen screen(*t.ctx);
    screen.show();
    EXPECT_TRUE(screen.LabelTop2->text().startsWith("Welcome to "));
    EXPECT_EQ(screen.LabelTop2->font().pointSize(), 42); // 56 pixels on a 96-dpi monitor
    EXPECT_EQ(screen.lblQty->font().pointSize(), 36);
    EXPECT_EQ(screen.suiFontTopMainSize->currentText(), "42");
    EXPECT_EQ(screen.Label2->text(), "~~~~~~~~~~~欢迎光临~~~~~~~~~~~~~~~~");
    EXPECT_EQ(screen.Timer1->interval(), 300);
    ASSERT_EQ(QGuiApplication::screens().size(), 1); // the offscreen platform's one screen
    screen.suiButton1->click();
    EXPECT_EQ(t.hints(), QStringList{"You have only one monitor, you can not dual display！！"});
    EXPECT_TRUE(screen.Panel3->isVisible());
}

// A title or sub-title is shown as stored, an empty one included; only one never stored takes the
// design's.
TEST(SecondScreen, TitlesAreShownAsStored) {
    const QString designTitle = "Welcome to ", designSubtitle = "~~~~~~~~~~~欢迎光临~~~~~~~~~~~~~~~~";
    struct Case {
        const char* name;
        std::optional<QString> title, subtitle; // none: the key is not in the file
        QString shownTitle, shownSubtitle;      // a shown title starting with designTitle is the design's
    };
    const QList<Case> cases{
        {"both empty", "", "", "", ""},
        {"empty title", "", "Fresh bread at 7", "", "Fresh bread at 7"},
        {"empty sub-title", "Good morning", "", "Good morning", ""},
        {"neither stored", std::nullopt, std::nullopt, designTitle, designSubtitle},
        {"sub-title only", std::nullopt, "", designTitle, ""},
        {"blanks kept", "  ", " x ", "  ", " x "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaleScreenFixture t;
        if (c.title)
            WriteIniValue(t.ctx->IniFilePath, section, "TopMain", *c.title);
        if (c.subtitle)
            WriteIniValue(t.ctx->IniFilePath, section, "AccMain", *c.subtitle);
        TfrmDoubelScreen screen(*t.ctx);
        screen.show();
        for (const auto& [label, edit, shown] :
             {std::tuple{screen.LabelTop2, screen.EdtTopMain, c.shownTitle},
              std::tuple{screen.Label2, screen.EditTopAss, c.shownSubtitle}}) {
            if (shown == designTitle) {
                EXPECT_TRUE(label->text().startsWith(designTitle)) << label->text().toStdString();
            } else {
                EXPECT_EQ(label->text(), shown);
            }
            EXPECT_EQ(edit->text(), label->text());
        }
    }

    // Cleared and saved, the titles come back empty on the next show and on a new screen.
    SaleScreenFixture t;
    TfrmDoubelScreen screen(*t.ctx);
    screen.show();
    for (QLineEdit* edit : {screen.EdtTopMain, screen.EditTopAss}) {
        edit->clear();
        emit edit->textEdited("");
    }
    screen.suiButton5->click();
    EXPECT_EQ(FindIniValue(t.ctx->IniFilePath, section, "TopMain"), QString(""));
    EXPECT_EQ(FindIniValue(t.ctx->IniFilePath, section, "AccMain"), QString(""));
    screen.hide();
    screen.show();
    EXPECT_EQ(screen.LabelTop2->text(), "");
    EXPECT_EQ(screen.Label2->text(), "");
    TfrmDoubelScreen again(*t.ctx);
    again.show();
    EXPECT_EQ(again.LabelTop2->text(), "");
    EXPECT_EQ(again.EditTopAss->text(), "");
}

// Show type 0: the figures follow the bill on the real sale screen and blank out between bills.
TEST(SecondScreen, FiguresFollowTheSale) {
    SaleScreenFixture t;
    t.press(Qt::Key_D, Qt::ControlModifier);
    TfrmDoubelScreen* screen = t.screen->secondScreen;
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    t.enter(Water);
    t.enter(Oil);
    EXPECT_TRUE(waitFor([&] { return !screen->lblAmtValue->text().isEmpty(); }, 500));
    EXPECT_EQ(screen->lblQtyValue->text(), "2");
    EXPECT_EQ(screen->lblAmtValue->text(), ScreenNumber(t.ctx->BillTotalAmount));
    EXPECT_EQ(screen->lblAmtValue->text(), "58");
    // TAVIX_SCREENSHOTS=DIR keeps a picture of the screen as the customer sees it.
    if (qEnvironmentVariableIsSet("TAVIX_SCREENSHOTS"))
        screen->grab().save(QDir(qEnvironmentVariable("TAVIX_SCREENSHOTS")).filePath("second-screen.png"));

    ModalScript script;
    script.on("TfrmQTXSPay", [](QWidget* d) {
        auto* field = S::child<QLineEdit>(d, "suiEdtReciveAmount");
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, "100");
        S::key(d, Qt::Key_Return);
        S::key(d, Qt::Key_Return);
    });
    t.press(Qt::Key_F12);
    ASSERT_TRUE(script.finished());
    // The next bill has started: its figures are all 0 and the screen is blank.
    EXPECT_TRUE(waitFor([&] { return screen->lblAmtValue->text().isEmpty(); }, 1000));
    EXPECT_TRUE(screen->lblReciveValue->text().isEmpty());

    // Ctrl+D again: the old screen gives way to a new one.
    QPointer<TfrmDoubelScreen> old = screen;
    t.press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(old.isNull());
    EXPECT_NE(t.screen->secondScreen, nullptr);
}

// Show type 2: the video plays between bills and gives way to the figures while a bill has lines.
TEST(SecondScreen, VideoBetweenBills) {
    QTemporaryDir dir;
    const QString clip = testClip(dir);
    ASSERT_FALSE(clip.isEmpty()) << "gst-launch-1.0 could not make the test clip";
    SaleScreenFixture t;
    WriteIniValue(t.ctx->IniFilePath, section, "ShowType", "2");
    WriteIniValue(t.ctx->IniFilePath, section, "Moviepath", clip);
    t.press(Qt::Key_D, Qt::ControlModifier);
    TfrmDoubelScreen* screen = t.screen->secondScreen;
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->player->source(), QUrl::fromLocalFile(clip));
    EXPECT_TRUE(screen->video->isVisible());
    EXPECT_FALSE(screen->PanleTop->isVisible());
    EXPECT_FALSE(screen->lblQty->isVisible());
    EXPECT_TRUE(t.hints().isEmpty()) << t.hints().join('|').toStdString();

    t.enter(Water);
    EXPECT_TRUE(waitFor([&] { return screen->lblQty->isVisible(); }, 1000));
    EXPECT_FALSE(screen->video->isVisible());
    EXPECT_TRUE(screen->PanleTop->isVisible());
    EXPECT_EQ(screen->player->playbackState(), QMediaPlayer::StoppedState);

    t.prompter.answers = {Answer::Yes};
    t.press(Qt::Key_Delete, Qt::ControlModifier); // the bill given up: a new one starts
    EXPECT_TRUE(waitFor([&] { return screen->video->isVisible(); }, 1500));
    EXPECT_FALSE(screen->lblQty->isVisible());
}

// A video file that is missing is named on the customer screen, without a message box; the
// figures and the sale go on.
TEST(SecondScreen, AMissingVideoLeavesTheRest) {
    SaleScreenFixture t;
    WriteIniValue(t.ctx->IniFilePath, section, "ShowType", "2");
    WriteIniValue(t.ctx->IniFilePath, section, "Moviepath", t.dir.filePath("no-such-clip.webm"));
    t.press(Qt::Key_D, Qt::ControlModifier);
    TfrmDoubelScreen* screen = t.screen->secondScreen;
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(waitFor([&] { return screen->lblHint->isVisible(); }, 3000));
    EXPECT_TRUE(screen->lblHint->text().startsWith("The video can not be played: "))
        << screen->lblHint->text().toStdString();
    EXPECT_TRUE(t.hints().isEmpty()); // no message box stops the sale screen
    EXPECT_FALSE(screen->video->isVisible());
    t.enter(Water);
    EXPECT_TRUE(waitFor([&] { return screen->lblQtyValue->text() == "1"; }, 1000));

    // A file the platform cannot play: its error is named the same way.
    const QString garbage = t.dir.filePath("garbage.webm");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5a'));
    file.close();
    WriteIniValue(t.ctx->IniFilePath, section, "Moviepath", garbage);
    t.press(Qt::Key_D, Qt::ControlModifier);
    screen = t.screen->secondScreen;
    EXPECT_TRUE(waitFor([&] { return screen->lblHint->isVisible(); }, 5000));
    EXPECT_TRUE(screen->lblHint->text().startsWith("The video can not be played: "));
    EXPECT_FALSE(screen->lblHint->text().contains("is missing"));
    EXPECT_TRUE(t.hints().isEmpty());
}
