#pragma once

#include "Fixtures.h"
#include "ModalScript.h"
#include "app/uMain.h"

#include <QApplication>
#include <QTest>
#include <memory>

// The demonstration terminal off-net, cashier 001 logged in through the real start-up, and the
// main menu shown.
struct MenuFixture : TerminalFixture {
    std::unique_ptr<TfrmMain> menu;
    MenuFixture() : TerminalFixture(true, false) { start(); }
    // Runs the start-up (again) on this folder.
    void start() {
        ModalScript script;
        script.on("TfrmLoginOptions", [](QWidget* d) { ModalScript::key(d, Qt::Key_F5); })
            .on("TfrmConnectToServer", login);
        menu = std::make_unique<TfrmMain>(*ctx);
        if (!menu->IniMain())
            throw std::runtime_error("start-up failed");
        menu->show();
        QApplication::setActiveWindow(menu.get());
        prompter.shown.clear();
    }
    static void login(QWidget* d) {
        ModalScript::type(d, "suiEdiCode", "001");
        ModalScript::type(d, "suidbPassWord", "123");
        ModalScript::click(d, "suibtLogin");
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = menu->focusWidget() ? menu->focusWidget() : menu.get();
        QTest::keyClick(target, key, modifiers);
    }
};
