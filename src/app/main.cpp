// tavixpos: the front-desk terminal. The program's folder (holding SysFile/) is the folder of the
// executable, or TAVIX_HOME when set.
#include "terminal/TerminalContext.h"
#include "uMain.h"
#include "ui/MessageBoxPrompter.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // libpq's messages in English whatever the desktop's language: the terminal tells a TLS
    // failure by its text.
    std::setlocale(LC_MESSAGES, "C");
    QApplication::setApplicationName(QStringLiteral("Tavix  Business Pos System"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavix  Business Pos System"));

    TerminalContext ctx;
    ctx.SetHome(qEnvironmentVariable("TAVIX_HOME", QCoreApplication::applicationDirPath()));
    MessageBoxPrompter prompter;
    ctx.prompter = &prompter;

    TfrmMain menu(ctx);
    if (!menu.IniMain())
        return 0;
    menu.show();
    return app.exec();
}
