/*
 * Asks for the database server's connection data or for the cashier's login, depending on the page
 * the caller picks. The connection page probes the server and stores the values in the
 * configuration file only after a successful probe. The login page checks code and password and
 * has the cashier written into the terminal context. Callers read blnIsConnected or blnIsLogin
 * after exec(); both are cleared on show and set just before the dialog is accepted, so a
 * cancelled dialog leaves them false.
 */
#include "uConnectToServer.h"

#include "Cashiers.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString cannotConnect =
    QStringLiteral("Cannot connect with the appointed server ! Please ensure that the info is right.");

} // namespace

// Both pages are built whichever one is asked for, so all the control pointers are valid in either
// use.
TfrmConnectToServer::TfrmConnectToServer(TerminalContext& ctx, Page page, QWidget* parent)
    : TfrmRootSui(parent), ctx(ctx), page(page) {
    setObjectName(QStringLiteral("TfrmConnectToServer"));
    setWindowTitle(QStringLiteral("Login"));
    pages = new QStackedWidget(this);
    // The order of these two calls fixes the indexes used below: login is 0 and connection is 1.
    pages->addWidget(buildLoginPage());
    pages->addWidget(buildConnectionPage());
    pages->setCurrentIndex(page == LoginPage ? 0 : 1);
    // Controls of the hidden page must not take the focus.
    pages->widget(page == LoginPage ? 1 : 0)->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    resize(420, 240);
}

QWidget* TfrmConnectToServer::buildConnectionPage() {
    auto* w = new QWidget(this);
    suiSerName = MakeEdit(w, "suiSerName");
    suiSaName = MakeEdit(w, "suiSaName");
    suiSAPasssword = MakeEdit(w, "suiSAPasssword", true);
    // These are fixed starting values; settings stored earlier are not loaded into the page.
    suiSerName->setText(QStringLiteral("."));
    suiSaName->setText(QStringLiteral("sa"));
    suibtCheckSave = MakeButton(w, "suibtCheckSave", QStringLiteral("Try Connect"));
    suibtSave = MakeButton(w, "suibtSave", QStringLiteral("OK"));
    suibtCancel = MakeButton(w, "suibtCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Server Name"), suiSerName);
    form->addRow(QStringLiteral("Administrator Name"), suiSaName);
    form->addRow(QStringLiteral("Administrator Password"), suiSAPasssword);
    auto* note =
        new QLabel(QStringLiteral("The server name is the name or address of the computer that runs the "
                                  "database server; the administrator name is the name of its "
                                  "administrator."),
                   w);
    note->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(suibtCheckSave);
    buttons->addStretch();
    buttons->addWidget(suibtSave);
    buttons->addWidget(suibtCancel);
    auto* layout = new QVBoxLayout(w);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(buttons);
    connect(suibtCheckSave, &QPushButton::clicked, this, [this] { suibtCheckSaveClick(); });
    connect(suibtSave, &QPushButton::clicked, this, [this] { suibtSaveClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
    return w;
}

QWidget* TfrmConnectToServer::buildLoginPage() {
    auto* w = new QWidget(this);
    suiShopName = MakeEdit(w, "suiShopName");
    suiShopName->setReadOnly(true);
    // The shop name is for display only. Without a focus policy, Tab and clicks pass over it and
    // the cashier starts at the code field.
    suiShopName->setFocusPolicy(Qt::NoFocus);
    suiEdiCode = MakeEdit(w, "suiEdiCode");
    suidbPassWord = MakeEdit(w, "suidbPassWord", true);
    suibtLogin = MakeButton(w, "suibtLogin", QStringLiteral("OK"));
    suiLgCancel = MakeButton(w, "suiLgCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Shop Name"), suiShopName);
    form->addRow(QStringLiteral("Carshier code"), suiEdiCode);
    form->addRow(QStringLiteral("Cashier password"), suidbPassWord);
    auto* layout = new QVBoxLayout(w);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suibtLogin, suiLgCancel}));
    connect(suibtLogin, &QPushButton::clicked, this, [this] { suibtLoginClick(); });
    connect(suiLgCancel, &QPushButton::clicked, this, &QDialog::reject);
    return w;
}

// Clearing both results here means that a dialog object shown a second time cannot report the
// answer of its first run.
void TfrmConnectToServer::FormShow() {
    blnIsConnected = false;
    blnIsLogin = false;
    if (page == LoginPage) {
        suiShopName->setText(ctx.TerminalShop.ShopName);
        suiEdiCode->setFocus();
    } else {
        suiSerName->setFocus();
    }
}

// Only probes the server: nothing is stored, blnIsConnected stays false and the dialog stays open,
// so OK is still needed afterwards.
void TfrmConnectToServer::suibtCheckSaveClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = TestServerConnection(ctx, suiSerName->text().trimmed(), suiSaName->text().trimmed(),
                                         suiSAPasssword->text().trimmed(), QString());
    // The override cursor applies to the whole application and is stacked, so it is taken off
    // before a message box opens; otherwise the box would show the wait cursor too.
    QApplication::restoreOverrideCursor();
    if (ok) {
        ShowHint(ctx, QStringLiteral("Connect success, You can carry out next step!"));
        return;
    }
    ShowError(ctx, cannotConnect);
    ShowTlsFailure(ctx);
}

// Probes again by itself, whether or not "Try Connect" was used, because the fields may have
// changed since then.
void TfrmConnectToServer::suibtSaveClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok =
        TestServerConnection(ctx, suiSerName->text(), suiSaName->text(), suiSAPasssword->text(), QString());
    QApplication::restoreOverrideCursor();
    if (!isVisible()) // closed while the probe waited: a cancelled page stays cancelled
        return;
    if (!ok) {
        ShowError(ctx, cannotConnect);
        ShowTlsFailure(ctx);
        suiSerName->setFocus();
        return;
    }
    try {
        // InitConnectToServer in uMain.cpp reads the same section and the same three keys back, so
        // a renamed key must change in both places. The password is stored scrambled and goes
        // through UnscramblePassword there.
        const QString section = QStringLiteral("ConnectSet");
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("ServerName"), suiSerName->text());
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("DBAName"), suiSaName->text());
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("DBAPSW"),
                      ScramblePassword(suiSAPasssword->text()));
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("Saving the server settings has failed! Reason: ") + e.message());
        return;
    }
    // Set only after all three values are written, because the caller then reads them from the
    // file to connect.
    blnIsConnected = true;
    accept();
}

void TfrmConnectToServer::suibtLoginClick() {
    bool found = false;
    QString unusable;
    try {
        // The cashier goes straight into the context, where the rights checks and the status line
        // of the menu find it.
        found = CheckCashier(ctx, suiEdiCode->text(), suidbPassWord->text(), &ctx.LoginCashier);
        // Asked only when the check found nobody. A non-empty text explains why the stored
        // password cannot be used and takes the place of the general hint.
        if (!found)
            unusable = CashierPasswordUnusable(ctx, suiEdiCode->text());
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("Checking the cashier has failed! Reason: ") + e.message());
        return;
    }
    if (!found) {
        ShowHint(ctx, !unusable.isEmpty()
                          ? unusable
                          : QStringLiteral("The Carshier code or Cashier password imported  is wrong,or the "
                                           "cashier is not in this shop!"));
        suiEdiCode->setFocus();
        return;
    }
    blnIsLogin = true;
    accept();
}

// Enter in the password field works like the OK button. In the code field, on the connection page
// and for other keys, the base class decides.
bool TfrmConnectToServer::FormKeyDown(QKeyEvent* event) {
    const bool enter = IsEnterKey(event);
    if (enter && page == LoginPage && focusWidget() == suidbPassWord) {
        suibtLoginClick();
        return true;
    }
    return TfrmRootSui::FormKeyDown(event);
}
