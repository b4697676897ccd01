// The second screen on a desktop of two monitors: Qt's offscreen platform with a configuration
// file of two screens, set up before the application starts.
#include "secondscreen/uDoubelScreen.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(TwoMonitors, RunMovesTheScreenOntoTheLastMonitor) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    TerminalFixture t(true);
    TfrmDoubelScreen screen(*t.ctx);
    screen.show();
    screen.suiButton1->click();
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    EXPECT_EQ(screen.geometry(), QRect(1280, 0, 1024, 768));
    EXPECT_FALSE(screen.Panel3->isVisible());
    EXPECT_EQ(screen.LabelTop2->x(), 1024 / 2 - screen.LabelTop2->width() / 2);
    // The sub-title comes back at 100 pixels short of the monitor's width.
    screen.Label2->move(0, screen.Label2->y());
    screen.Timer1Timer();
    EXPECT_EQ(screen.Label2->x(), 924);
    screen.Timer1Timer();
    EXPECT_EQ(screen.Label2->x(), 914);
}

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "Cashier", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "Customer", "x": 1280, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
