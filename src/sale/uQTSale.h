#pragma once

#include "bill/Bill.h"
#include "ui/uRoot.h"

#include <QPointer>
#include <functional>

class DbGrid;
class QLabel;
class QLineEdit;
class QPushButton;
class GoodsChooser;
class TfrmDoubelScreen;
struct TerminalContext;
enum class LineEntry;

// The sale screen: the cashier rings up bills from the keyboard, one after the other, until the
// screen is left.
class TfrmQTSale : public TfrmRootFullSreen {
    Q_OBJECT
  public:
    explicit TfrmQTSale(TerminalContext& ctx, QWidget* parent = nullptr);
    ~TfrmQTSale() override;

    SaleBill bill;
    int intSerialNo = 1;
    bool blnGoodsFocus = true;
    // What the next accepted discount is for: 1 the whole bill, 2 the next line.
    int discountPurpose = 0;

    QLabel *lblShopCode, *lblShoName, *lblConnectSever, *lblOrderNo, *lblStoreNAme, *lblCarshier,
        *lblEmployee;
    QLabel *lblCardCode, *lblPriceType, *lblTotalQty, *lblAmount;
    QLabel *lblPRealAmount, *lblPClientAmount, *lblPChangeAmount;
    QPushButton* suiButton1;
    DbGrid* dbgDetail;
    QLineEdit *suiEdtGoods, *suiEdtQuntity, *suiEdtPrice, *suiEdtDiscount;

    // The custom keys (Ctrl+J): opens TfrmFunKeySet modally. A hook so that a test can put its
    // own action in place of the dialog; unset, the key does nothing.
    std::function<void()> openCustomKeys;
    // F1: opens the help file in the system's viewer; false when there is none. A hook so that a
    // test can stand in for the viewer. Without a viewer the key list shows inside the program.
    std::function<bool(const QString& path)> openHelpFile;
    // The customer's second screen (Ctrl+D), owned by this screen.
    QPointer<TfrmDoubelScreen> secondScreen;
    void OpenSecondScreen();

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildScreen();
    QLabel* clickableText(const QString& caption, std::function<void()> action);
    void InitForm();
    void ClearLblEdtValue();
    void showTotals();
    // Every amount of the screen (bill total, the bill before) in one format, the grid's.
    QString amountText(double amount) const;
    void showWorkMode();
    bool hasLines() const { return !bill.dtsDetail.isEmpty(); }
    bool hasRight(int rightId); // throws when the right cannot be read
    bool hasBillNo() const;
    void startBill(); // a new bill number and date in the header
    bool gridHasFocus() const;
    void focusField(QLineEdit* field);
    void focusGoods();
    // The grid's cursor on the line set's current row; refreshLines repaints the lines first.
    void showCurrentLine();
    void refreshLines();

    // Runs a key's action; what the logic throws is shown, and a lost server leads into the
    // network fall-back.
    void guarded(const std::function<void()>& action);
    void NetworkFault();

    bool functionKey(QKeyEvent* event);
    bool controlKey(QKeyEvent* event);
    void goodsEnter();
    // The leave check of an entry field: a refused figure is shown, the field reset and focused.
    bool entryAccepted(QLineEdit* field, LineEntry entry, const QString& resetTo);
    void quantityLeave();
    void priceLeave();
    void discountLeave();
    void onFocusChanged(QWidget* old, QWidget* now);

    void ShoppingGuide();
    void WholeBillDiscount();
    void MemberCard();
    void ChangePrice();
    void LineDiscount();
    void Present();
    void HaltCurrentBill();
    void TakeBackHaltBill();
    void Gathering();
    void TakeCash();
    void DeleteBill();
    void Lock();
    void Upload();
    void Download();
    void DesignReceipt();
    void SwitchMode();
    void Help();
    void ShowTaskbar();
    void AskExit();
    bool exitConfirmed(); // asks whether to leave the sale screen
    void StartNextBill();

    enum class GridMode { Quantity, Price, Discount, Memo };
    void GridEditMode(GridMode mode);
    void setGridColumnEditable(const char* field, bool editable);
    bool gridKey(QKeyEvent* event);
    void dbgDetailExit();

    TerminalContext& ctx;
    std::unique_ptr<GoodsChooser> chooser;
    bool opened = false;
    bool inLeaveCheck = false;
    bool networkHandlerAttached = true;
};
