#pragma once

#include "ui/uRoot.h"

class QLineEdit;
class QPushButton;
class QStackedWidget;
struct TerminalContext;

// The "Login" dialog with two pages, chosen by the caller: the server connection (result
// blnIsConnected) and the cashier login (result blnIsLogin).
class TfrmConnectToServer : public TfrmRootSui {
    Q_OBJECT
  public:
    enum Page { LoginPage, ConnectionPage };
    TfrmConnectToServer(TerminalContext& ctx, Page page, QWidget* parent = nullptr);

    bool blnIsConnected = false;
    bool blnIsLogin = false;

    // Connection page.
    QLineEdit* suiSerName;
    QLineEdit* suiSaName;
    QLineEdit* suiSAPasssword;
    QPushButton* suibtCheckSave;
    QPushButton* suibtSave;
    QPushButton* suibtCancel;
    // Login page.
    QLineEdit* suiShopName;
    QLineEdit* suiEdiCode;
    QLineEdit* suidbPassWord;
    QPushButton* suibtLogin;
    QPushButton* suiLgCancel;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;

  private:
    QWidget* buildConnectionPage();
    QWidget* buildLoginPage();
    void suibtCheckSaveClick();
    void suibtSaveClick();
    void suibtLoginClick();

    TerminalContext& ctx;
    Page page;
    QStackedWidget* pages;
};
