-- An account book: one PostgreSQL database. Unquoted names fold to lower case, so the program's
-- mixed-case spellings all name the same tables and columns.

CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE TABLE JBStore (StoreNo TEXT, StoreCode TEXT, StoreName TEXT, DownlogNo BIGINT, DownlogXid xid8);
CREATE UNIQUE INDEX JBStore_Key ON JBStore(StoreNo);

CREATE TABLE JBEmployee (EmployeeNo TEXT, EmployeeCode TEXT, EmployeeName TEXT, Stopflag INTEGER,
    QTEmployeeFlag INTEGER, DownlogNo BIGINT, DownlogXid xid8);
CREATE UNIQUE INDEX JBEmployee_Key ON JBEmployee(EmployeeNo);

CREATE TABLE JBGoodsType (GoodsTypeNo TEXT, GoodsTypeCode TEXT, GoodsTypeName TEXT, ParentNo TEXT);
CREATE UNIQUE INDEX JBGoodsType_Key ON JBGoodsType(GoodsTypeNo);

CREATE TABLE JBGoods (GoodsNo TEXT, GoodsCode TEXT, BarCode TEXT, GoodsName TEXT, GoodsTypeNo TEXT,
    ProduceArea TEXT, ProduceName TEXT, Model TEXT, BaseUnit TEXT,
    MinSPrice DOUBLE PRECISION, SRefPrice DOUBLE PRECISION, CostPrice DOUBLE PRECISION, MemberPrice DOUBLE PRECISION,
    StoreFlag INTEGER, DiscountFlag INTEGER, StopFlag INTEGER,
    SUSRefPrice DOUBLE PRECISION, SUMemberPrice DOUBLE PRECISION, BUSRefPrice DOUBLE PRECISION, BMemberPrice DOUBLE PRECISION,
    SmallUnitQty DOUBLE PRECISION, BigUnitQty DOUBLE PRECISION,
    SalesType INTEGER, SBeginDate TIMESTAMP, SEndDate TIMESTAMP, SalesPrice DOUBLE PRECISION, SalesQty DOUBLE PRECISION, FinishSaleQty DOUBLE PRECISION,
    DownlogNo BIGINT, DownlogXid xid8);
CREATE UNIQUE INDEX JBGoods_Key ON JBGoods(GoodsNo);
CREATE INDEX JBGoods_BarCode ON JBGoods(BarCode);
CREATE INDEX JBGoods_GoodsCode ON JBGoods(GoodsCode);
CREATE INDEX JBGoods_GoodsName ON JBGoods(GoodsName);

CREATE TABLE JBGoodsBarCode (GoodsNo TEXT, BarCode TEXT, UnitType INTEGER);
CREATE UNIQUE INDEX JBGoodsBarCode_Key ON JBGoodsBarCode(BarCode);
CREATE INDEX JBGoodsBarCode_Goods ON JBGoodsBarCode(GoodsNo);

CREATE TABLE QTShop (ShopNo TEXT, ShopCode TEXT, ShopName TEXT, StoreNo TEXT, IsRegist INTEGER, DownlogNo BIGINT, DownlogXid xid8);
CREATE UNIQUE INDEX QTShop_Key ON QTShop(ShopNo);

CREATE TABLE QTShopTem (ShopTemNo TEXT, ShopNo TEXT, TemName TEXT, DownlogNo BIGINT, DownlogXid xid8);
CREATE UNIQUE INDEX QTShopTem_Key ON QTShopTem(ShopTemNo);

CREATE TABLE QTCashier (CashierNo TEXT, CashierCode TEXT, CashierName TEXT, ShopNo TEXT, Password TEXT,
    DownlogNo BIGINT, DownlogXid xid8);
CREATE UNIQUE INDEX QTCashier_Key ON QTCashier(CashierNo);
CREATE INDEX QTCashier_Code ON QTCashier(ShopNo, CashierCode);

CREATE TABLE QTCashierRight (CashierNo TEXT, RightID INTEGER);
CREATE UNIQUE INDEX QTCashierRight_Key ON QTCashierRight(CashierNo, RightID);

CREATE TABLE QTCards (CardNo TEXT, CardsCode TEXT, HolderNAme TEXT, Sex TEXT, Telephone TEXT, PostNo TEXT,
    Address TEXT, IDCardType TEXT, IDCardNo TEXT, SendOperator TEXT,
    BirhtDate TIMESTAMP, SendDate TIMESTAMP, BeginDate TIMESTAMP,
    CardType TEXT, SalesType TEXT, Discount DOUBLE PRECISION, Amount DOUBLE PRECISION, TotalSaleAmount DOUBLE PRECISION, TotalSaleCount INTEGER,
    PointTotal DOUBLE PRECISION, Password TEXT, StopFlag INTEGER, DownLogNo BIGINT, DownlogXid xid8);
CREATE UNIQUE INDEX QTCards_Key ON QTCards(CardNo);
CREATE UNIQUE INDEX QTCards_Code ON QTCards(CardsCode);
-- A card is also found by its holder's telephone; the card list searches code and holder.
CREATE INDEX QTCards_Telephone ON QTCards(Telephone);
CREATE INDEX QTCards_CardsCodeTrgm ON QTCards USING gin (CardsCode gin_trgm_ops);
CREATE INDEX QTCards_HolderNameTrgm ON QTCards USING gin (HolderNAme gin_trgm_ops);

CREATE TABLE QTCardDiscount (IntegralNo TEXT, DownAmount DOUBLE PRECISION, UpAmount DOUBLE PRECISION, Discount DOUBLE PRECISION);
CREATE UNIQUE INDEX QTCardDiscount_Key ON QTCardDiscount(IntegralNo);

CREATE TABLE QTVoucher (VoucherNo TEXT, VoucherCode TEXT, Amount DOUBLE PRECISION, IsBack INTEGER,
    BeginDate TIMESTAMP, EndDate TIMESTAMP, DownLogNo BIGINT, DownlogXid xid8);
CREATE UNIQUE INDEX QTVoucher_Key ON QTVoucher(VoucherNo);
CREATE UNIQUE INDEX QTVoucher_Code ON QTVoucher(VoucherCode);

CREATE TABLE QTSysSet (SysSetNo TEXT, AmountPoint INTEGER, PerJFAmount DOUBLE PRECISION, Voucher TEXT, SPNotDiscount TEXT,
    VIPNotDiscount TEXT, PrintDiscount TEXT, PrintCardNo TEXT, PrintOrderNo TEXT, PrintDisAmount TEXT,
    PrintPOSEmployee TEXT, Header TEXT, HeaderExplain TEXT, Footer TEXT, FooterExplain TEXT, PrintContent TEXT);
CREATE UNIQUE INDEX QTSysSet_Key ON QTSysSet(SysSetNo);

CREATE TABLE QTSaleOrder (OrderNo TEXT, StoreNo TEXT, ShopNo TEXT, CashierNo TEXT, EmployeeNo TEXT,
    OnOverOrderNo TEXT, CardCode TEXT, CardNo1 TEXT, BankCardNo TEXT, Memo TEXT, OrderDate TIMESTAMP,
    Discount DOUBLE PRECISION, Amount DOUBLE PRECISION, RealAmount DOUBLE PRECISION, CashAmount DOUBLE PRECISION, CardAmount DOUBLE PRECISION, BankCardAmount DOUBLE PRECISION,
    Card1Amount DOUBLE PRECISION, AdjustAmount DOUBLE PRECISION, BackAmount DOUBLE PRECISION, TotalFlag INTEGER,
    -- what the bill was booked with: the card kind, the amount that earned no points and the
    -- spending that earned one point
    CardKind INTEGER, NoPointAmount DOUBLE PRECISION, PerJFAmount DOUBLE PRECISION);
CREATE UNIQUE INDEX QTSaleOrder_Key ON QTSaleOrder(OrderNo);
-- The bill list asks for a range of days, of one shop.
CREATE INDEX QTSaleOrder_Date ON QTSaleOrder(OrderDate);

CREATE TABLE QTSaleOrderDetail (OrderNo TEXT, SerialNo INTEGER, GoodsNo TEXT, Memo TEXT,
    Quantity DOUBLE PRECISION, OrigPrice DOUBLE PRECISION, Price DOUBLE PRECISION, Discount DOUBLE PRECISION, Amount DOUBLE PRECISION, CKPrice DOUBLE PRECISION, CKAmount DOUBLE PRECISION,
    PriceFlag INTEGER);
CREATE UNIQUE INDEX QTSaleOrderDetail_Key ON QTSaleOrderDetail(OrderNo, SerialNo);

CREATE TABLE QTHalSaleOrder (OrderNo TEXT, StoreNo TEXT, ShopNo TEXT, CashierNo TEXT, EmployeeNo TEXT,
    OnOverOrderNo TEXT, CardCode TEXT, CardNo1 TEXT, BankCardNo TEXT, Memo TEXT, OrderDate TIMESTAMP,
    Discount DOUBLE PRECISION, Amount DOUBLE PRECISION, RealAmount DOUBLE PRECISION, CashAmount DOUBLE PRECISION, CardAmount DOUBLE PRECISION, BankCardAmount DOUBLE PRECISION,
    Card1Amount DOUBLE PRECISION, AdjustAmount DOUBLE PRECISION, BackAmount DOUBLE PRECISION, TotalFlag INTEGER);
CREATE UNIQUE INDEX QTHalSaleOrder_Key ON QTHalSaleOrder(OrderNo);

CREATE TABLE QTHalSaleOrderDetail (OrderNo TEXT, SerialNo INTEGER, GoodsNo TEXT, Memo TEXT,
    Quantity DOUBLE PRECISION, OrigPrice DOUBLE PRECISION, Price DOUBLE PRECISION, Discount DOUBLE PRECISION, Amount DOUBLE PRECISION, CKPrice DOUBLE PRECISION, CKAmount DOUBLE PRECISION,
    PriceFlag INTEGER);
CREATE UNIQUE INDEX QTHalSaleOrderDetail_Key ON QTHalSaleOrderDetail(OrderNo, SerialNo);

CREATE TABLE QTOnOverOrder (OrderNo TEXT, ShopNo TEXT, CashierNo TEXT, OnTime TIMESTAMP, OverTime TIMESTAMP,
    OnBoxAmount DOUBLE PRECISION, SaleAmount DOUBLE PRECISION, GetAmount DOUBLE PRECISION, OverAmount DOUBLE PRECISION, CashAmount DOUBLE PRECISION, CardAmount DOUBLE PRECISION,
    BankCardAmount DOUBLE PRECISION, Card1Amount DOUBLE PRECISION, OverFlag INTEGER);
CREATE UNIQUE INDEX QTOnOverOrder_Key ON QTOnOverOrder(OrderNo);

CREATE TABLE QTAddCardAmount (AddCardNo TEXT, CardsCode TEXT, Operator TEXT, AddDate TIMESTAMP,
    EndAmount DOUBLE PRECISION, Amount DOUBLE PRECISION);
CREATE UNIQUE INDEX QTAddCardAmount_Key ON QTAddCardAmount(AddCardNo);


-- Which terminal of a shop holds each prefix of bill and shift numbers.
CREATE TABLE QTTerminalPrefix (ShopNo TEXT NOT NULL, PreNo TEXT NOT NULL, TerminalId TEXT NOT NULL,
    PRIMARY KEY (ShopNo, PreNo));

-- Trigram indexes serve the substring ("proximity") goods search.
CREATE INDEX JBGoods_BarCodeTrgm ON JBGoods USING gin (BarCode gin_trgm_ops);
CREATE INDEX JBGoods_GoodsCodeTrgm ON JBGoods USING gin (GoodsCode gin_trgm_ops);
CREATE INDEX JBGoods_GoodsNameTrgm ON JBGoods USING gin (GoodsName gin_trgm_ops);

CREATE TABLE JBUser (UserNo TEXT, UserName TEXT);
CREATE UNIQUE INDEX JBUser_Key ON JBUser(UserNo);

CREATE TABLE FZAffiche (AfficheNo TEXT, AfficheMan TEXT, AfficheSubject TEXT, AfficheContent TEXT,
    AfficheDate TIMESTAMP);
CREATE UNIQUE INDEX FZAffiche_Key ON FZAffiche(AfficheNo);
-- The main menu lists the notices of the last days.
CREATE INDEX FZAffiche_Date ON FZAffiche(AfficheDate);

CREATE TABLE CKCurrStore (StoreNo TEXT, GoodsNo TEXT, Quantity DOUBLE PRECISION);
CREATE UNIQUE INDEX CKCurrStore_Key ON CKCurrStore(StoreNo, GoodsNo);

-- Change numbers for the incremental download: the trigger function is in change_numbers.sql.
CREATE SEQUENCE DownLogSeq;

-- The incremental download asks for the rows from a change number on.
CREATE INDEX JBStore_DownLog ON JBStore ((COALESCE(DownlogNo, 0)));
CREATE INDEX JBEmployee_DownLog ON JBEmployee ((COALESCE(DownlogNo, 0)));
CREATE INDEX JBGoods_DownLog ON JBGoods ((COALESCE(DownlogNo, 0)));
CREATE INDEX QTVoucher_DownLog ON QTVoucher ((COALESCE(DownlogNo, 0)));
CREATE INDEX QTShop_DownLog ON QTShop ((COALESCE(DownlogNo, 0)));
CREATE INDEX QTShopTem_DownLog ON QTShopTem ((COALESCE(DownlogNo, 0)));
CREATE INDEX QTCards_DownLog ON QTCards ((COALESCE(DownlogNo, 0)));
CREATE INDEX QTCashier_DownLog ON QTCashier ((COALESCE(DownlogNo, 0)));
-- ... and of the transactions from the oldest one open at the last download on.
CREATE INDEX JBStore_DownLogXid ON JBStore (DownlogXid);
CREATE INDEX JBEmployee_DownLogXid ON JBEmployee (DownlogXid);
CREATE INDEX JBGoods_DownLogXid ON JBGoods (DownlogXid);
CREATE INDEX QTVoucher_DownLogXid ON QTVoucher (DownlogXid);
CREATE INDEX QTShop_DownLogXid ON QTShop (DownlogXid);
CREATE INDEX QTShopTem_DownLogXid ON QTShopTem (DownlogXid);
CREATE INDEX QTCards_DownLogXid ON QTCards (DownlogXid);
CREATE INDEX QTCashier_DownLogXid ON QTCashier (DownlogXid);

CREATE TRIGGER JBStore_Stamp BEFORE INSERT OR UPDATE ON JBStore FOR EACH ROW EXECUTE FUNCTION StampDownLogNo();
CREATE TRIGGER JBEmployee_Stamp BEFORE INSERT OR UPDATE ON JBEmployee FOR EACH ROW EXECUTE FUNCTION StampDownLogNo();
CREATE TRIGGER JBGoods_Stamp BEFORE INSERT OR UPDATE ON JBGoods FOR EACH ROW EXECUTE FUNCTION StampDownLogNo();
CREATE TRIGGER QTVoucher_Stamp BEFORE INSERT OR UPDATE ON QTVoucher FOR EACH ROW EXECUTE FUNCTION StampDownLogNo();
CREATE TRIGGER QTShop_Stamp BEFORE INSERT OR UPDATE ON QTShop FOR EACH ROW EXECUTE FUNCTION StampDownLogNo();
CREATE TRIGGER QTShopTem_Stamp BEFORE INSERT OR UPDATE ON QTShopTem FOR EACH ROW EXECUTE FUNCTION StampDownLogNo();
CREATE TRIGGER QTCards_Stamp BEFORE INSERT OR UPDATE ON QTCards FOR EACH ROW EXECUTE FUNCTION StampDownLogNo();
CREATE TRIGGER QTCashier_Stamp BEFORE INSERT OR UPDATE ON QTCashier FOR EACH ROW EXECUTE FUNCTION StampDownLogNo();
