/*
 * Runs the main menu of the terminal and the start sequence that comes before it. IniMain takes
 * the folder lock, settles the work mode, opens the databases, makes sure that a shop and a
 * cashier are known and brings the local data up to date; the menu is shown only if it returns
 * true. After that, buttons and keys lead to the same methods, which check rights, work mode or
 * shift state where needed and then open a modal dialog. They share the terminal context, above
 * all its Mode, Shift and LoginCashier, and RefreshStatus copies that state to the screen.
 */
#include "uMain.h"

#include "Notices.h"
#include "Startup.h"
#include "app/BillPrefix.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "devices/PoleDisplay.h"
#include "devices/uQTSystemSet.h"
#include "queries/uQryCKCurrStore.h"
#include "queries/uQryCards.h"
#include "queries/uQryGoods.h"
#include "queries/uQrySPGoods.h"
#include "queries/uQrySaleDetail.h"
#include "sale/HaltBills.h"
#include "sale/uQTSale.h"
#include "shift/Shift.h"
#include "shift/uGetBoxMoney.h"
#include "shift/uShowOverMsg.h"
#include "sync/Download.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"
#include "terminal/TillReport.h"
#include "uChangePasswor.h"
#include "uConnectToServer.h"
#include "uGG.h"
#include "uLoginOptions.h"
#include "uSelectShop.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLockFile>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString appTitle = QStringLiteral("Tavix  Business Pos System");

Answer ask(TerminalContext& ctx, const QString& text) {
    return ShowBox(ctx, QString(), text, MessageIcon::Question, true);
}

} // namespace

TfrmMain::TfrmMain(TerminalContext& ctx, QWidget* parent) : TfrmRootFullSreen(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmMain"));
    setWindowTitle(appTitle);

    auto* title = new QLabel(appTitle, Panel1);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    spbtOnClass = menuButton("spbtOnClass", QStringLiteral("Take over the shift(F2)"));
    spbtQrySale = menuButton("spbtQrySale", QStringLiteral("Look Sales list(F3)"));
    spbtChangePSS = menuButton("spbtChangePSS", QStringLiteral("Change password(F4)"));
    spbtAddCardAmount = menuButton("spbtAddCardAmount", QStringLiteral("Switch Work Mode(F5)"));
    spbtQTSale = menuButton("spbtQTSale", QStringLiteral("Sales (F6)"));
    spbtOverClass = menuButton("spbtOverClass", QStringLiteral("Hand over the shift(F7)"));
    spbtSysSet = menuButton("spbtSysSet", QStringLiteral("Parameters setting(F8)"));
    spBtExit = menuButton("spBtExit", QStringLiteral("Exit System(F9)"));
    sptGoods = menuButton("sptGoods", QStringLiteral("Look Goods(F10)"));
    sptCards = menuButton("sptCards", QStringLiteral("Look member data(F11)"));
    sptSPGoods = menuButton("sptSPGoods", QStringLiteral("Sales promotion goods(F12)"));
    sptCKList = menuButton("sptCKList", QStringLiteral("Current stock(Ctrl+K)"));

    auto* buttons = new QGridLayout;
    const QList<QPushButton*> main{spbtOnClass, spbtQrySale,   spbtChangePSS, spbtAddCardAmount,
                                   spbtQTSale,  spbtOverClass, spbtSysSet,    spBtExit};
    const QList<QPushButton*> lookups{sptGoods, sptCards, sptSPGoods, sptCKList};
    // Fills two columns row by row: spbtQTSale has index 4 and lands in row 2, column 0; spBtExit
    // has index 7 and lands in row 3, column 1. The lookups stand beside them in column 2.
    for (int i = 0; i < main.size(); ++i)
        buttons->addWidget(main[i], i / 2, i % 2);
    for (int i = 0; i < lookups.size(); ++i)
        buttons->addWidget(lookups[i], i, 2);

    auto* information = new QLabel(QStringLiteral("Information"), Panel1);
    ListView2 = new QTreeWidget(Panel1);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setColumnCount(2);
    ListView2->setHeaderHidden(true);
    ListView2->setRootIsDecorated(false);
    ListView2->setColumnWidth(0, 220);
    // The hidden column carries the notice number that ListView2Click needs to open the notice.
    ListView2->setColumnHidden(1, true);
    ListView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Keeps the keyboard focus out of the list; notices are opened with the mouse.
    ListView2->setFocusPolicy(Qt::NoFocus);
    ListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView2->setCursor(Qt::PointingHandCursor);
    ListView2->setStyleSheet(QStringLiteral("QTreeWidget { color: green; } QTreeWidget::item:hover { "
                                            "text-decoration: underline; }"));
    connect(ListView2, &QTreeWidget::itemClicked, this, [this] { ListView2Click(); });
    auto* notices = new QVBoxLayout;
    notices->addWidget(information);
    notices->addWidget(ListView2, 1);

    lblShop = new QLabel(Panel1);
    lblShop->setObjectName(QStringLiteral("lblShop"));
    lblCashier = new QLabel(Panel1);
    lblCashier->setObjectName(QStringLiteral("lblCashier"));
    lblWorkMode = new QLabel(Panel1);
    lblWorkMode->setObjectName(QStringLiteral("lblWorkMode"));
    auto* status = new QHBoxLayout;
    status->addWidget(lblShop);
    status->addStretch();
    status->addWidget(lblCashier);
    status->addStretch();
    status->addWidget(lblWorkMode);

    auto* middle = new QHBoxLayout;
    middle->addStretch();
    middle->addLayout(buttons);
    middle->addSpacing(40);
    middle->addLayout(notices);
    middle->addStretch();
    auto* layout = new QVBoxLayout(Panel1);
    layout->addStretch();
    layout->addWidget(title);
    layout->addSpacing(30);
    layout->addLayout(middle);
    layout->addStretch();
    layout->addLayout(status);

    connect(spbtOnClass, &QPushButton::clicked, this, [this] { TakeOver(); });
    connect(spbtOverClass, &QPushButton::clicked, this, [this] { HandOver(); });
    connect(spbtChangePSS, &QPushButton::clicked, this, [this] { ChangePassword(); });
    connect(spbtAddCardAmount, &QPushButton::clicked, this, [this] { SwitchMode(); });
    connect(spbtQTSale, &QPushButton::clicked, this, [this] { OpenSale(); });
    connect(spbtSysSet, &QPushButton::clicked, this, [this] { OpenSystemSet(); });
    // Goes through closeEvent, so the exit question is asked here as it is for F9.
    connect(spBtExit, &QPushButton::clicked, this, &QWidget::close);
    connect(sptCKList, &QPushButton::clicked, this, [this] { CurrentStock(); });
    connect(spbtQrySale, &QPushButton::clicked, this, [this] { OpenLookup<TfrmQrySaleDetail>(); });
    connect(sptGoods, &QPushButton::clicked, this, [this] { OpenLookup<TfrmQryGoods>(); });
    connect(sptCards, &QPushButton::clicked, this, [this] { OpenLookup<TfrmQryCards>(); });
    connect(sptSPGoods, &QPushButton::clicked, this, [this] { OpenLookup<TfrmQrySPGoods>(); });
}

QPushButton* TfrmMain::menuButton(const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, Panel1);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(caption);
    button->setMinimumSize(220, 56);
    button->setAutoDefault(false);
    return button;
}

// True means that the start may go on, not that the server was reached: the cashier may have
// agreed to work off-net. ctx.Mode tells the two apart.
bool TfrmMain::InitConnectToServer() {
    const QString section = QStringLiteral("ConnectSet");
    auto read = [&](const char* key) { return ReadIniValue(ctx.IniFilePath, section, QLatin1String(key)); };
    // An empty password does not bring up the connection page; only a missing server or
    // administrator name does.
    if (read("ServerName").isEmpty() || read("DBAName").isEmpty()) {
        TfrmConnectToServer connection(ctx, TfrmConnectToServer::ConnectionPage, this);
        connection.exec();
        if (!connection.blnIsConnected)
            return false;
    }
    // The values are read from the file again because the connection page may have written them a
    // moment ago.
    ConnectServer(ctx, read("ServerName"), read("DBAName"), UnscramblePassword(read("DBAPSW")));
    // IniMain set the mode to off-net before this call, so linked-net here means that the
    // connection was made.
    if (ctx.Mode == WorkMode::LinkedNet)
        return true;
    ShowTlsFailure(ctx); // before the question, whose answer decides what follows
    return ask(ctx, QStringLiteral(
                        "Can not connect with the server! You can use the [off-net sale] mode only now, "
                        "\r\n Do you want use the [off-net sale ] mode? ")) == Answer::Yes;
}

// Startup.h only forward-declares QLockFile. Defining the destructor here, where the full class is
// included, lets folderLock delete the lock.
TfrmMain::~TfrmMain() = default;

// On false, main ends the program without showing the menu. The steps build on each other: the
// mode decides how the shop can be found, and the shop must be known before the cashier logs in.
bool TfrmMain::IniMain() {
    // Before anything is asked or opened: a second program on this folder ends here.
    if (!folderLock)
        folderLock = LockTerminalFolder(ctx);
    if (!folderLock)
        return false;
    // Off-net is the state until a connection succeeds, so each path that does not reach the
    // server already has the right mode.
    ctx.Mode = WorkMode::OffNet;
    ctx.DemoData = false;
    int options = 0;
    ctx.IniFilePath = ctx.SysFilePath(QStringLiteral("QTSet.ini"));
    {
        TfrmLoginOptions question(this);
        // Without a shop an off-net start cannot go on; with one (the demonstration folder too) it can.
        const QString sysSet = QStringLiteral("SysSet");
        // Either number missing counts as a first start: with ShopNo filled but StoreNo empty, the
        // hint to start linked-net is still shown.
        question.blnFirstStart = ReadIniValue(ctx.IniFilePath, sysSet, QStringLiteral("ShopNo")).isEmpty() ||
                                 ReadIniValue(ctx.IniFilePath, sysSet, QStringLiteral("StoreNo")).isEmpty();
        question.exec();
        // The result of exec() is not needed, because intOptions stays 0 when the dialog is closed
        // without a choice.
        options = question.intOptions;
    }
    const QString localDatabase = ctx.SysFilePath(QStringLiteral("Tavix.db"));
    if (options == 0)
        return false;
    // With option 2 the first test fails and the server is not contacted. With option 1, false
    // means that the connection page was cancelled or off-net work was declined.
    if (options == 1 && !InitConnectToServer())
        return false;
    // Opened in both work modes: linked-net sessions also keep a local copy, which is refreshed at
    // the end of the start.
    if (!OpenLocalDatabase(ctx, localDatabase))
        return false;
    try {
        if (!CheckShop(ctx)) {
            // Also reached after a failed connection when the cashier agreed to go on off-net:
            // without a shop there is nothing to go on with.
            if (ctx.Mode != WorkMode::LinkedNet) {
                ShowBox(ctx, QStringLiteral("Hint"),
                        QStringLiteral(
                            "Can not connect with the server,unable to choose the shop! \r Please choose "
                            "the Linked-Net Sale mode to choose shop."),
                        MessageIcon::Error);
                return false;
            }
            TfrmSelectShop shops(ctx, this);
            shops.exec();
            if (!shops.blnSelect)
                return false;
        }
        // Only the calendar day is compared. Clocks at 09:00 and 09:20 on one day pass, while
        // 23:59 against 00:01 of the next day brings the message. It is a notice only, and the
        // start goes on.
        if (ctx.Mode == WorkMode::LinkedNet &&
            CurrentTime(ctx).toString(QStringLiteral("yyyy-MM-dd")) !=
                QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
            ShowBox(
                ctx, QString(),
                QStringLiteral(
                    "This pos machine's date  is not consistent with the server  date,Please correct it!"),
                MessageIcon::Information);
        // Must run before the login, whose page shows the shop name from the context.
        InitShopInfo(ctx);
        if (ctx.Mode == WorkMode::LinkedNet) {
            ClaimBillPrefix(ctx, ctx.TerminalShop.ShopNo);
            ReportTillToBook(ctx, TillEvent::Start);
        }
        if (ctx.DemoData) {
            ShowHint(ctx, QStringLiteral(
                              "What you are using now is Demo Data, pls enter proscemiun   main  interface "
                              "and,\r\npress Ctrl+Alt+Shift+C to delete data when you want to use it "
                              "formally."));
            // Demo data skips the login page, so the context gets a fixed cashier here; the rights
            // checks and the status line need one.
            ctx.LoginCashier = {QStringLiteral("1111000001"), QStringLiteral("001"),
                                QStringLiteral("Solvad")};
        } else {
            TfrmConnectToServer login(ctx, TfrmConnectToServer::LoginPage, this);
            login.exec();
            if (!login.blnIsLogin)
                return false;
        }
        InitShopSysSet(ctx);
    } catch (const Failure& e) {
        // Covers the steps from the shop check to the shop options: a Failure in one of them ends
        // the start after the message.
        ShowError(ctx, QStringLiteral("Starting the pos machine has failed! Reason: ") + e.message());
        return false;
    }
    // The local copy follows the server at every linked-net start, for a later off-net period.
    // Bills and shift records kept here go up first: a card they debited then comes down with
    // those debits, where the download alone would bring back the balance before them for the
    // next off-net period to spend again.
    if (ctx.Mode == WorkMode::LinkedNet) {
        UploadWaitingData(ctx);
        DownloadBesideScreen(ctx, DownloadKind::Incremental);
    }
    RefreshStatus();
    return true;
}

// Shows the context as it is now and keeps no state of its own, so it must be called after a
// change of shop, cashier or mode.
void TfrmMain::RefreshStatus() {
    lblShop->setText(ctx.TerminalShop.ShopName);
    lblCashier->setText(ctx.LoginCashier.CashierCode + QLatin1Char(' ') + ctx.LoginCashier.CashierName);
    lblWorkMode->setText(ctx.Mode == WorkMode::LinkedNet ? QStringLiteral("Linked-Net Sale")
                                                         : QStringLiteral("Off-net sale"));
    // Head office's notices are read on the server: off-net (also after the sale screen lost the
    // server) none are offered.
    if (ctx.Mode != WorkMode::LinkedNet)
        ListView2->clear();
}

void TfrmMain::FormShow() {
    InitPoleDisplay(ctx);
    // Must come before RefreshStatus, which empties the notice list again when the terminal is
    // off-net.
    InitFZAffiMsg();
    RefreshStatus();
}

// The list is emptied first, so a failed read leaves no old notices on the screen.
void TfrmMain::InitFZAffiMsg() {
    ListView2->clear();
    try {
        // The items belong to ListView2, and its clear() deletes them.
        for (const NoticeItem& notice : RecentNotices(ctx))
            new QTreeWidgetItem(ListView2, {notice.subject, notice.AfficheNo});
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("Reading the notices has failed! Reason: ") + e.message());
    }
}

void TfrmMain::ListView2Click() {
    const QTreeWidgetItem* item = ListView2->currentItem();
    if (!item || item->text(1).isEmpty())
        return;
    TfrmGG notice(ctx, this);
    // Must be set before exec(), because the notice window uses it to know which notice to show.
    notice.strAfficheNo = item->text(1);
    notice.exec();
}

bool TfrmMain::FormKeyDown(QKeyEvent* event) {
    // The base class goes first; a key it handles does not reach the menu.
    if (TfrmRootFullSreen::FormKeyDown(event))
        return true;
    // Keeps just these four modifiers, so other flags such as the keypad's cannot spoil the exact
    // comparisons below. Ctrl+K matches, Ctrl+Shift+K does not. The function keys do not look at
    // modifiers at all.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_F2:
        TakeOver();
        return true;
    case Qt::Key_F7:
        HandOver();
        return true;
    case Qt::Key_F8:
        OpenSystemSet();
        return true;
    case Qt::Key_F3:
        OpenLookup<TfrmQrySaleDetail>();
        return true;
    case Qt::Key_F10:
        OpenLookup<TfrmQryGoods>();
        return true;
    case Qt::Key_F11:
        OpenLookup<TfrmQryCards>();
        return true;
    case Qt::Key_F12:
        OpenLookup<TfrmQrySPGoods>();
        return true;
    case Qt::Key_F4:
        ChangePassword();
        return true;
    case Qt::Key_F5:
        SwitchMode();
        return true;
    case Qt::Key_F6:
        OpenSale();
        return true;
    case Qt::Key_F9:
        close();
        return true;
    case Qt::Key_K:
        if (modifiers != Qt::ControlModifier)
            return false;
        CurrentStock();
        return true;
    case Qt::Key_C:
        if (modifiers != (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
            return false;
        ClearLocalDataAsked();
        return true;
    default:
        return false;
    }
}

void TfrmMain::hintLinkedNetOnly() {
    ShowHint(ctx, QStringLiteral("This function will take affect only under the [linked-net sale] mode!"));
}

void TfrmMain::ChangePassword() {
    // Only the work mode is tested here; the dialog checks the cashier's right itself when it is
    // shown.
    if (ctx.Mode != WorkMode::LinkedNet) {
        hintLinkedNetOnly();
        return;
    }
    TfrmChangePasswor dialog(ctx, this);
    dialog.exec();
}

void TfrmMain::OpenSystemSet() {
    TfrmQTSystemSet dialog(ctx, this); // made anew each time: it reads the settings on show
    dialog.exec();
}

void TfrmMain::SwitchMode() {
    const QString question = ctx.Mode == WorkMode::LinkedNet
                                 ? QStringLiteral("Do you want switch to the [off-net sale] mode?")
                                 : QStringLiteral("Do you want switch to the [linked-net sale] mode?");
    if (ask(ctx, question) == Answer::No)
        return;
    // After a successful change to linked-net, the bills and shift records made off-net are sent
    // up at once.
    if (SwitchWorkMode(ctx) && ctx.Mode == WorkMode::LinkedNet)
        UploadWaitingData(ctx);
    // The order matters: the notices are read first, and RefreshStatus then clears them if the
    // terminal is off-net.
    InitFZAffiMsg();
    RefreshStatus();
}

// A right that cannot be read counts as not granted, but the message then gives the reason and not
// a refusal. TakeOver asks for right 1 and HandOver for right 2.
bool TfrmMain::hasRight(int rightId) {
    try {
        if (HasRight(ctx, ctx.LoginCashier.CashierNo, rightId))
            return true;
        ShowHint(ctx, QStringLiteral("You are not authorized to use this operation!"));
    } catch (const Failure& e) {
        ShowError(ctx, RightsFailed + e.message());
    }
    return false;
}

void TfrmMain::TakeOver() {
    if (!hasRight(1))
        return;
    // OverFlag 0 means that a shift is open in this program; 1 means that none is, as HandOver and
    // OpenSale test it.
    if (ctx.Shift.OverFlag == 0) {
        ShowShiftOnDuty(ctx, ctx.Shift.OnOperatorNo);
        return;
    }
    // The database may hold an open shift that this program does not know of: the cashier is
    // not asked to count the drawer for a refusal.
    try {
        // An empty optional means that no shift is open, and only then is the cashier asked to
        // count the drawer.
        if (const std::optional<QString> onDuty = OpenShiftCashier(ctx)) {
            ShowShiftOnDuty(ctx, *onDuty);
            return;
        }
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("Reading the open shift has failed! Reason: ") + e.message());
        return;
    }
    TfrmGetBoxMoney dialog(ctx, this);
    dialog.exec();
    // Without blnSave no amount was confirmed, and no shift is opened.
    if (!dialog.blnSave)
        return;
    if (TakeOverShift(ctx, dialog.dblAmount))
        ShowHint(ctx, QStringLiteral("Taking over the shift has finished,you can begin to sell"));
}

// Closes the shift, sends it to the server when linked, and then puts the login in place of the
// menu for the next cashier. If nobody logs in, the program ends.
void TfrmMain::HandOver() {
    if (!hasRight(2))
        return;
    if (ctx.Shift.OverFlag == 1) {
        ShowHint(ctx, QStringLiteral("You didn't take over the shift,unable to  hand over the shift!"));
        return;
    }
    if (ShowBox(ctx, QStringLiteral("Hint"), QStringLiteral(" Do you want to hand over the shift?"),
                MessageIcon::Question, true) != Answer::Yes)
        return;
    try {
        // The question appears only when halt bills exist. Answering No keeps them, and the shift
        // is handed over all the same; an error here is shown and does not stop the hand-over
        // either.
        if (HaltBillExists(ctx) && ShowBox(ctx, QStringLiteral("Hint"),
                                           QStringLiteral("Halt bill exists, do you want to cancel it?"),
                                           MessageIcon::Question, true) == Answer::Yes)
            ClearHaltBills(ctx);
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("Reading the halt bills has failed! Reason: ") + e.message());
    }
    {
        // The block destroys this dialog before the upload and the next login begin.
        TfrmShowOverMsg over(ctx, this);
        over.exec();
        if (!over.blnClosed) // the error was shown; the shift goes on
            return;
    }
    // The closed shift and any bills kept locally go to the server now.
    if (ctx.Mode == WorkMode::LinkedNet)
        UploadBesideScreen(ctx);

    // The menu stays hidden until a cashier has logged in, so nobody can use it under the name of
    // the one who just left.
    hide();
    TfrmConnectToServer login(ctx, TfrmConnectToServer::LoginPage);
    login.exec();
    if (login.blnIsLogin) {
        show();
        return;
    }
    // The shift is already closed and nobody is logged in, so closeEvent must not ask whether to
    // exit.
    closeWithoutQuestion = true;
    close();
}

void TfrmMain::OpenSale() {
    // Sales need an open shift, so this is tested before the sale screen is built.
    if (ctx.Shift.OverFlag == 1) {
        ShowHint(ctx, QStringLiteral("You didn't take over the shift ,unable to sell"));
        return;
    }
    TfrmQTSale sale(ctx, this);
    sale.exec();
    // The sale screen can change the work mode when it loses the server, so the status line and
    // the notices are brought into line afterwards.
    RefreshStatus();
}

void TfrmMain::CurrentStock() {
    if (ctx.Mode != WorkMode::LinkedNet) {
        hintLinkedNetOnly();
        return;
    }
    OpenLookup<TfrmQryCKCurrStore>();
}

void TfrmMain::ClearLocalDataAsked() {
    if (ask(ctx, QStringLiteral("Are yoy sure to clear the data?")) != Answer::Yes)
        return;
    try {
        // Bills and shift records not yet uploaded are sales money: say so and ask once more.
        const UnsentDocuments unsent = CountUnsentDocuments(ctx);
        // With nothing waiting, the second question is skipped. With 3 bills and 1 shift record,
        // the text names both numbers, and any answer but Yes leaves the data untouched.
        if (unsent.any() &&
            ask(ctx, QStringLiteral(
                         "This pos machine still holds %1 bill(s) and %2 shift record(s) that have not been "
                         "uploaded to the server.\r\nClearing the data will lose them for ever.\r\nAre you "
                         "sure to clear them?")
                         .arg(unsent.bills)
                         .arg(unsent.shiftRecords)) != Answer::Yes)
            return;
        ClearLocalData(ctx);
    } catch (const Failure& e) {
        ShowBox(ctx, QString(), QStringLiteral("Clearing the data failed,Reason: ") + e.message(),
                MessageIcon::Information);
    }
    closeWithoutQuestion = true;
    close();
}

// The wording follows the shift: with OverFlag 1 it is a plain question, otherwise it warns that
// the shift has not been handed over.
bool TfrmMain::FormCloseQuery() {
    const QString question =
        ctx.Shift.OverFlag == 1
            ? QStringLiteral("Are you sure to  exit system?")
            : QStringLiteral(
                  "You did not do[Hand over the shift],exiting the system may cause financial result "
                  "problems \r\n  Are you sure to exit system?");
    return ask(ctx, question) == Answer::Yes;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The flag is tested first, so a close requested by HandOver or by the data reset gets through
    // without the question. Ignoring the event keeps the window open.
    if (closeWithoutQuestion || FormCloseQuery())
        event->accept();
    else
        event->ignore();
}
