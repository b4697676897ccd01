#pragma once

#include "ui/uRoot.h"

#include <memory>

class QLabel;
class QLockFile;
class QPushButton;
class QTreeWidget;
struct TerminalContext;

// The main menu: a full-screen window from which every function is reached by a function key.
class TfrmMain : public TfrmRootFullSreen {
    Q_OBJECT
  public:
    explicit TfrmMain(TerminalContext& ctx, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The start-up sequence; false means the program ends without showing the menu.
    bool IniMain();

    QPushButton* spbtOnClass;
    QPushButton* spbtQrySale;
    QPushButton* spbtChangePSS;
    QPushButton* spbtAddCardAmount;
    QPushButton* spbtQTSale;
    QPushButton* spbtOverClass;
    QPushButton* spbtSysSet;
    QPushButton* spBtExit;
    QPushButton* sptGoods;
    QPushButton* sptCards;
    QPushButton* sptSPGoods;
    QPushButton* sptCKList;
    QTreeWidget* ListView2;
    QLabel* lblWorkMode;
    QLabel* lblCashier;
    QLabel* lblShop;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override { close(); }

  private:
    QPushButton* menuButton(const char* name, const QString& caption);
    bool InitConnectToServer();
    void RefreshStatus();
    bool FormCloseQuery();
    void ChangePassword();
    void SwitchMode();
    void OpenSale();
    void OpenSystemSet();
    void InitFZAffiMsg(); // the recent notices of head office
    void ListView2Click();
    void TakeOver();
    void HandOver();
    bool hasRight(int rightId); // with the refusal's hint
    void CurrentStock();
    // Opens a look-up screen anew, modally; it is released when closed.
    template <typename Screen> void OpenLookup() {
        Screen screen(ctx, this);
        screen.exec();
    }
    void ClearLocalDataAsked();
    void hintLinkedNetOnly();

    TerminalContext& ctx;
    std::unique_ptr<QLockFile> folderLock; // held from the start-up for the menu's (the program's) life
    bool closeWithoutQuestion = false;
};
