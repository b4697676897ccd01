-- The terminal's local database. Names are matched without regard to letter case.

CREATE TABLE LocalDbGuard (Verifier TEXT NOT NULL);

-- The identity of this terminal, by which the server knows which terminal holds a bill prefix.
CREATE TABLE QTTerminal (TerminalId TEXT NOT NULL);

CREATE TABLE JBStore (StoreNo TEXT, StoreCode TEXT, StoreName TEXT, DownlogNo INTEGER);
CREATE UNIQUE INDEX JBStore_Key ON JBStore(StoreNo);

CREATE TABLE JBEmployee (EmployeeNo TEXT, EmployeeCode TEXT, EmployeeName TEXT, Stopflag INTEGER,
    QTEmployeeFlag INTEGER, DownlogNo INTEGER);
CREATE UNIQUE INDEX JBEmployee_Key ON JBEmployee(EmployeeNo);

CREATE TABLE JBGoodsType (GoodsTypeNo TEXT, GoodsTypeCode TEXT, GoodsTypeName TEXT, ParentNo TEXT, DownlogNo INTEGER);
CREATE UNIQUE INDEX JBGoodsType_Key ON JBGoodsType(GoodsTypeNo);

CREATE TABLE JBGoods (GoodsNo TEXT, GoodsCode TEXT, BarCode TEXT, GoodsName TEXT, GoodsTypeNo TEXT,
    ProduceArea TEXT, ProduceName TEXT, Model TEXT, BaseUnit TEXT,
    MinSPrice REAL, SRefPrice REAL, CostPrice REAL, MemberPrice REAL,
    StoreFlag INTEGER, DiscountFlag INTEGER, StopFlag INTEGER,
    SUSRefPrice REAL, SUMemberPrice REAL, BUSRefPrice REAL, BMemberPrice REAL,
    SmallUnitQty REAL, BigUnitQty REAL,
    SalesType INTEGER, SBeginDate DATETIME, SEndDate DATETIME, SalesPrice REAL, SalesQty REAL, FinishSaleQty REAL,
    DownlogNo INTEGER);
CREATE UNIQUE INDEX JBGoods_Key ON JBGoods(GoodsNo);
CREATE INDEX JBGoods_BarCode ON JBGoods(BarCode);
CREATE INDEX JBGoods_GoodsCode ON JBGoods(GoodsCode);
CREATE INDEX JBGoods_GoodsName ON JBGoods(GoodsName);

-- Substring search over bar code, code and name: a trigram index kept in step by triggers.
CREATE VIRTUAL TABLE JBGoodsSearch USING fts5(BarCode, GoodsCode, GoodsName,
    content='JBGoods', content_rowid='rowid', tokenize='trigram');
CREATE TRIGGER JBGoods_SearchInsert AFTER INSERT ON JBGoods BEGIN
    INSERT INTO JBGoodsSearch(rowid, BarCode, GoodsCode, GoodsName)
    VALUES (new.rowid, new.BarCode, new.GoodsCode, new.GoodsName);
END;
CREATE TRIGGER JBGoods_SearchDelete AFTER DELETE ON JBGoods BEGIN
    INSERT INTO JBGoodsSearch(JBGoodsSearch, rowid, BarCode, GoodsCode, GoodsName)
    VALUES ('delete', old.rowid, old.BarCode, old.GoodsCode, old.GoodsName);
END;
CREATE TRIGGER JBGoods_SearchUpdate AFTER UPDATE OF BarCode, GoodsCode, GoodsName ON JBGoods BEGIN
    INSERT INTO JBGoodsSearch(JBGoodsSearch, rowid, BarCode, GoodsCode, GoodsName)
    VALUES ('delete', old.rowid, old.BarCode, old.GoodsCode, old.GoodsName);
    INSERT INTO JBGoodsSearch(rowid, BarCode, GoodsCode, GoodsName)
    VALUES (new.rowid, new.BarCode, new.GoodsCode, new.GoodsName);
END;

CREATE TABLE JBGoodsBarCode (GoodsNo TEXT, BarCode TEXT, UnitType INTEGER, DownlogNo INTEGER);
CREATE UNIQUE INDEX JBGoodsBarCode_Key ON JBGoodsBarCode(BarCode);
CREATE INDEX JBGoodsBarCode_Goods ON JBGoodsBarCode(GoodsNo);

CREATE TABLE QTShop (ShopNo TEXT, ShopCode TEXT, ShopName TEXT, StoreNo TEXT, IsRegist INTEGER, DownlogNo INTEGER);
CREATE UNIQUE INDEX QTShop_Key ON QTShop(ShopNo);

CREATE TABLE QTShopTem (ShopTemNo TEXT, ShopNo TEXT, TemName TEXT, DownlogNo INTEGER);
CREATE UNIQUE INDEX QTShopTem_Key ON QTShopTem(ShopTemNo);

CREATE TABLE QTCashier (CashierNo TEXT, CashierCode TEXT, CashierName TEXT, ShopNo TEXT, Password TEXT,
    DownlogNo INTEGER);
CREATE UNIQUE INDEX QTCashier_Key ON QTCashier(CashierNo);
CREATE INDEX QTCashier_Code ON QTCashier(ShopNo, CashierCode);

CREATE TABLE QTCashierRight (CashierNo TEXT, RightID INTEGER, DownlogNo INTEGER);
CREATE UNIQUE INDEX QTCashierRight_Key ON QTCashierRight(CashierNo, RightID);

CREATE TABLE QTCards (CardNo TEXT, CardsCode TEXT, HolderNAme TEXT, Sex TEXT, Telephone TEXT, PostNo TEXT,
    Address TEXT, IDCardType TEXT, IDCardNo TEXT, SendOperator TEXT,
    BirhtDate DATETIME, SendDate DATETIME, BeginDate DATETIME,
    CardType TEXT, SalesType TEXT, Discount REAL, Amount REAL, TotalSaleAmount REAL, TotalSaleCount INTEGER,
    PointTotal REAL, Password TEXT, StopFlag INTEGER, DownLogNo INTEGER);
CREATE UNIQUE INDEX QTCards_Key ON QTCards(CardNo);
CREATE UNIQUE INDEX QTCards_Code ON QTCards(CardsCode);
CREATE INDEX QTCards_DownLog ON QTCards(DownLogNo);

CREATE TABLE QTCardDiscount (IntegralNo TEXT, DownAmount REAL, UpAmount REAL, Discount REAL, DownlogNo INTEGER);
CREATE UNIQUE INDEX QTCardDiscount_Key ON QTCardDiscount(IntegralNo);

CREATE TABLE QTVoucher (VoucherNo TEXT, VoucherCode TEXT, Amount REAL, IsBack INTEGER,
    BeginDate DATETIME, EndDate DATETIME, DownLogNo INTEGER);
CREATE UNIQUE INDEX QTVoucher_Key ON QTVoucher(VoucherNo);
CREATE UNIQUE INDEX QTVoucher_Code ON QTVoucher(VoucherCode);

CREATE TABLE QTSysSet (SysSetNo TEXT, AmountPoint INTEGER, PerJFAmount REAL, Voucher TEXT, SPNotDiscount TEXT,
    VIPNotDiscount TEXT, PrintDiscount TEXT, PrintCardNo TEXT, PrintOrderNo TEXT, PrintDisAmount TEXT,
    PrintPOSEmployee TEXT, Header TEXT, HeaderExplain TEXT, Footer TEXT, FooterExplain TEXT, PrintContent TEXT,
    DownlogNo INTEGER);
CREATE UNIQUE INDEX QTSysSet_Key ON QTSysSet(SysSetNo);

CREATE TABLE QTSaleOrder (OrderNo TEXT, StoreNo TEXT, ShopNo TEXT, CashierNo TEXT, EmployeeNo TEXT,
    OnOverOrderNo TEXT, CardCode TEXT, CardNo1 TEXT, BankCardNo TEXT, Memo TEXT, OrderDate DATETIME,
    Discount REAL, Amount REAL, RealAmount REAL, CashAmount REAL, CardAmount REAL, BankCardAmount REAL,
    Card1Amount REAL, AdjustAmount REAL, BackAmount REAL, TotalFlag INTEGER,
    -- what the bill was booked with: the card kind and the amount that earned no points
    CardKind INTEGER, NoPointAmount REAL, PerJFAmount REAL);
CREATE UNIQUE INDEX QTSaleOrder_Key ON QTSaleOrder(OrderNo);
-- The bill list asks for a range of days.
CREATE INDEX QTSaleOrder_Date ON QTSaleOrder(OrderDate);

CREATE TABLE QTSaleOrderDetail (OrderNo TEXT, SerialNo INTEGER, GoodsNo TEXT, Memo TEXT,
    Quantity REAL, OrigPrice REAL, Price REAL, Discount REAL, Amount REAL, CKPrice REAL, CKAmount REAL,
    PriceFlag INTEGER);
CREATE UNIQUE INDEX QTSaleOrderDetail_Key ON QTSaleOrderDetail(OrderNo, SerialNo);

CREATE TABLE QTHalSaleOrder (OrderNo TEXT, StoreNo TEXT, ShopNo TEXT, CashierNo TEXT, EmployeeNo TEXT,
    OnOverOrderNo TEXT, CardCode TEXT, CardNo1 TEXT, BankCardNo TEXT, Memo TEXT, OrderDate DATETIME,
    Discount REAL, Amount REAL, RealAmount REAL, CashAmount REAL, CardAmount REAL, BankCardAmount REAL,
    Card1Amount REAL, AdjustAmount REAL, BackAmount REAL, TotalFlag INTEGER);
CREATE UNIQUE INDEX QTHalSaleOrder_Key ON QTHalSaleOrder(OrderNo);

CREATE TABLE QTHalSaleOrderDetail (OrderNo TEXT, SerialNo INTEGER, GoodsNo TEXT, Memo TEXT,
    Quantity REAL, OrigPrice REAL, Price REAL, Discount REAL, Amount REAL, CKPrice REAL, CKAmount REAL,
    PriceFlag INTEGER);
CREATE UNIQUE INDEX QTHalSaleOrderDetail_Key ON QTHalSaleOrderDetail(OrderNo, SerialNo);

CREATE TABLE QTOnOverOrder (OrderNo TEXT, ShopNo TEXT, CashierNo TEXT, OnTime DATETIME, OverTime DATETIME,
    OnBoxAmount REAL, SaleAmount REAL, GetAmount REAL, OverAmount REAL, CashAmount REAL, CardAmount REAL,
    BankCardAmount REAL, Card1Amount REAL, OverFlag INTEGER);
CREATE UNIQUE INDEX QTOnOverOrder_Key ON QTOnOverOrder(OrderNo);
-- The linked-net bills of the open shift: noted before the server's commit, Counted once their
-- figures are in the shift row.
CREATE TABLE QTShiftBill (OrderNo TEXT NOT NULL, ShiftNo TEXT NOT NULL, Counted INTEGER NOT NULL);
CREATE UNIQUE INDEX QTShiftBill_Key ON QTShiftBill(OrderNo);

CREATE TABLE QTAddCardAmount (AddCardNo TEXT, CardsCode TEXT, Operator TEXT, AddDate DATETIME,
    EndAmount REAL, Amount REAL);
CREATE UNIQUE INDEX QTAddCardAmount_Key ON QTAddCardAmount(AddCardNo);

CREATE TABLE QTBill (BillName TEXT, PreNo TEXT, BillDate DATETIME, BillLine INTEGER);
CREATE UNIQUE INDEX QTBill_Key ON QTBill(BillName);

-- DownLogXid: the oldest server transaction still open at the last download, where the next
-- one goes on from.
CREATE TABLE DownLog (DownTable TEXT, DownLogNo INTEGER, DownLogXid TEXT);
CREATE UNIQUE INDEX DownLog_Key ON DownLog(DownTable);

CREATE TABLE FuncKeySet (FunName TEXT, FuncMemo TEXT, KeyString TEXT, NewKeyString TEXT, Memo TEXT);
