-- Bills and shift records reach the book only through StoreBill and StoreShiftRecord, which check
-- the whole document against the book before they write any of it. A till reads the documents of
-- its own shop only.

-- The shop of the session's till; NULL for head office.
CREATE OR REPLACE FUNCTION TillShopNo() RETURNS TEXT LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp AS $$
    SELECT ShopNo FROM SessionTill();
$$;

-- Whether this is a till session, asked several times by every bill: in plpgsql, so that each
-- server session plans its catalogue queries once, not at every call.
CREATE OR REPLACE FUNCTION IsTillSession() RETURNS BOOLEAN LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
    RETURN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = TillRoleName())
       AND pg_has_role(session_user, TillRoleName(), 'MEMBER')
       AND NOT (SELECT rolsuper FROM pg_roles WHERE rolname = session_user);
END;
$$;

ALTER TABLE QTSaleOrder ENABLE ROW LEVEL SECURITY;
ALTER TABLE QTSaleOrderDetail ENABLE ROW LEVEL SECURITY;
ALTER TABLE QTOnOverOrder ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS TillShopBills ON QTSaleOrder;
CREATE POLICY TillShopBills ON QTSaleOrder FOR SELECT USING (ShopNo = (SELECT TillShopNo()));
-- A line is read with its bill, which the rule above already limits to the shop.
DROP POLICY IF EXISTS TillShopLines ON QTSaleOrderDetail;
CREATE POLICY TillShopLines ON QTSaleOrderDetail FOR SELECT
    USING (EXISTS (SELECT 1 FROM QTSaleOrder o WHERE o.OrderNo = QTSaleOrderDetail.OrderNo));
DROP POLICY IF EXISTS TillShopShifts ON QTOnOverOrder;
CREATE POLICY TillShopShifts ON QTOnOverOrder FOR SELECT USING (ShopNo = (SELECT TillShopNo()));

-- The guards of the till's own writes that the functions replace: a till writes no bill, goods
-- or voucher row itself any more.
DROP TRIGGER IF EXISTS QTSaleOrder_TillCard ON QTSaleOrder;
DROP TRIGGER IF EXISTS JBGoods_TillPromotion ON JBGoods;
DROP FUNCTION IF EXISTS TillPromotionCheck();
DROP TRIGGER IF EXISTS QTVoucher_TillSpent ON QTVoucher;
DROP FUNCTION IF EXISTS TillVoucherCheck();

-- A statement a till login runs itself, not one of the book's functions on its behalf.
CREATE OR REPLACE FUNCTION TillStatement() RETURNS BOOLEAN LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp AS $$
BEGIN
    RETURN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = TillRoleName())
       AND pg_has_role(current_user, TillRoleName(), 'MEMBER')
       AND NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user);
END;
$$;

-- The balance ledger watches what a till changes by its own statements; the book's functions
-- check their own changes.
DROP TRIGGER IF EXISTS QTCards_TillBalance ON QTCards;
CREATE TRIGGER QTCards_TillBalance BEFORE UPDATE OF Amount ON QTCards
    FOR EACH ROW WHEN (NEW.Amount IS DISTINCT FROM OLD.Amount AND TillStatement())
    EXECUTE FUNCTION TillCardBalanceBefore();

-- The points a bill earns on its card: (RealAmount - NoPointAmount) / PerJFAmount in cents, an
-- empty rate counting as 1.
CREATE OR REPLACE FUNCTION BillPoints(RealAmount NUMERIC, NoPointAmount NUMERIC, PerJFAmount NUMERIC)
RETURNS NUMERIC LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN RealAmount - NoPointAmount = 0 THEN 0
                ELSE round((RealAmount - NoPointAmount) / COALESCE(NULLIF(PerJFAmount, 0), 1), 2) END;
$$;

-- StoreBill's booking of the bill's member card: refuses a card part the card cannot take and
-- books its totals, points and balance; answers with the card's kind (NULL for a card the book
-- does not know), the points and the conflicts of an upload.
CREATE OR REPLACE FUNCTION StoreBillCard(OrderNo TEXT, CardCode TEXT, Due NUMERIC, CardPart NUMERIC,
    NoPoint NUMERIC, Rate NUMERIC, PromotionSum NUMERIC, MemberSum NUMERIC, Upload BOOLEAN,
    OUT Kind INTEGER, OUT Earned NUMERIC, OUT CardClashes TEXT[]) LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    card RECORD;
BEGIN
    Earned := 0;
    CardClashes := '{}';
    IF Rate < 0 THEN
        RAISE EXCEPTION 'The spending per point % of the bill [%] is below 0!', Rate, OrderNo
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF NOT (abs(NoPoint) < 0.005 OR abs(NoPoint - PromotionSum) < 0.005 OR abs(NoPoint - MemberSum) < 0.005
            OR abs(NoPoint - PromotionSum - MemberSum) < 0.005) THEN
        RAISE EXCEPTION 'The amount without points % of the bill [%] is not that of its promotion and member price lines!',
            NoPoint, OrderNo USING ERRCODE = 'invalid_parameter_value';
    END IF;
    BEGIN
        SELECT c.CardType, CAST(COALESCE(c.Amount, 0) AS NUMERIC) AS Balance INTO card
          FROM QTCards c WHERE c.CardsCode = CardCode FOR UPDATE;
    EXCEPTION WHEN lock_not_available THEN
        RAISE EXCEPTION 'The member card [%] is held by another pos machine: try again in a moment!',
            CardCode USING ERRCODE = 'lock_not_available';
    END;
    IF NOT FOUND THEN
        IF CardPart <> 0 AND NOT Upload THEN
            RAISE EXCEPTION 'The member card [%] does not exist!', CardCode
                USING ERRCODE = 'invalid_parameter_value';
        END IF;
        CardClashes := CardClashes || format('The member card [%s] does not exist!', CardCode);
    ELSE
        Kind := CASE WHEN card.CardType = 'Saving card' THEN 2 ELSE 1 END;
        IF CardPart <> 0 AND Kind <> 2 THEN
            RAISE EXCEPTION 'The member card [%] is no saving card: it pays no part of a bill!', CardCode
                USING ERRCODE = 'invalid_parameter_value';
        END IF;
        IF CardPart > 0 AND card.Balance < CardPart THEN
            IF NOT Upload THEN
                RAISE EXCEPTION 'The balance of the member card [%] is not enough!', CardCode
                    USING ERRCODE = 'check_violation';
            END IF;
            CardClashes := CardClashes || format('The balance of the member card [%s] is below 0 now.', CardCode);
        END IF;
        Earned := BillPoints(Due, NoPoint, Rate);
        UPDATE QTCards SET TotalSaleAmount = round(CAST(COALESCE(TotalSaleAmount, 0) AS NUMERIC) + Due, 2),
                           TotalSaleCount = COALESCE(TotalSaleCount, 0) + 1,
                           PointTotal = round(CAST(COALESCE(PointTotal, 0) AS NUMERIC) + Earned, 2),
                           Amount = CASE WHEN CardPart = 0 THEN Amount ELSE card.Balance - CardPart END
         WHERE CardsCode = CardCode;
    END IF;
END;
$$;

-- StoreBill's booking of the voucher paid with: known and not spent yet; the conflict of an upload.
CREATE OR REPLACE FUNCTION StoreBillVoucher(Code TEXT, Upload BOOLEAN) RETURNS TEXT LANGUAGE plpgsql
SET search_path = public, pg_temp AS $$
DECLARE
    voucher RECORD;
BEGIN
    BEGIN
        SELECT COALESCE(v.IsBack, 0) AS IsBack INTO voucher FROM QTVoucher v
         WHERE v.VoucherCode = Code FOR UPDATE;
    EXCEPTION WHEN lock_not_available THEN
        RAISE EXCEPTION 'The voucher [%] is held by another pos machine: try again in a moment!', Code
            USING ERRCODE = 'lock_not_available';
    END;
    IF NOT FOUND OR voucher.IsBack = 1 THEN
        IF NOT Upload THEN
            RAISE EXCEPTION USING ERRCODE = 'check_violation', MESSAGE = format(CASE WHEN FOUND
                THEN 'The voucher [%s] has been used!' ELSE 'The voucher [%s] does not exist!' END, Code);
        END IF;
        RETURN format(CASE WHEN FOUND THEN 'The voucher [%s] has been used!'
                                      ELSE 'The voucher [%s] does not exist!' END, Code);
    ELSE
        UPDATE QTVoucher SET IsBack = 1 WHERE QTVoucher.VoucherCode = Code;
    END IF;
    RETURN NULL;
END;
$$;

-- StoreBill's booking of the quantity promotions the bill's promotion lines sold from (a return
-- gives back); one sold out ends. A promotion line of goods whose promotion has ended sells
-- nothing at its price. Answers with the conflicts of an upload.
CREATE OR REPLACE FUNCTION StoreBillPromotions(OrderNo TEXT, Lines JSONB, Upload BOOLEAN) RETURNS TEXT[]
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    goods RECORD;
    Clashes TEXT[] := '{}';
BEGIN
    BEGIN
        FOR goods IN
            SELECT g.GoodsNo, COALESCE(g.SalesType, 0) AS SalesType, CAST(COALESCE(g.SalesQty, 0) AS NUMERIC) AS Granted,
                   CAST(COALESCE(g.FinishSaleQty, 0) AS NUMERIC) AS Sold, s.Quantity
              FROM (SELECT l.goodsno AS GoodsNo, sum(l.quantity) AS Quantity
                      FROM jsonb_to_recordset(Lines) AS l(goodsno TEXT, quantity NUMERIC, priceflag NUMERIC)
                     WHERE l.priceflag = 1 GROUP BY 1) s
              JOIN JBGoods g ON g.GoodsNo = s.GoodsNo
             WHERE s.Quantity <> 0
             ORDER BY g.GoodsNo FOR UPDATE OF g
        LOOP
            IF goods.SalesType = 0 THEN
                IF NOT Upload THEN
                    RAISE EXCEPTION 'The promotion of the goods [%] has ended: ring the goods up again!', goods.GoodsNo
                        USING ERRCODE = 'check_violation';
                END IF;
                Clashes := Clashes || format('The promotion of the goods [%s] had ended.', goods.GoodsNo);
                CONTINUE;
            END IF;
            IF goods.SalesType NOT IN (2, 3) OR goods.Granted <= 0 THEN
                CONTINUE;
            END IF;
            IF goods.Sold + goods.Quantity > goods.Granted THEN
                IF NOT Upload THEN
                    RAISE EXCEPTION E'The present sales quantity exceeds the potential sales promotion quantity!!\r\n Exceeds Quantity:%',
                        goods.Granted - goods.Sold USING ERRCODE = 'check_violation';
                END IF;
                Clashes := Clashes || format('The promotion of the goods [%s] is sold beyond its quantity.', goods.GoodsNo);
            END IF;
            IF goods.Sold + goods.Quantity >= goods.Granted THEN
                UPDATE JBGoods SET SalesType = 0, SalesQty = 0, FinishSaleQty = 0,
                                   SBeginDate = CASE WHEN goods.SalesType = 3 THEN NULL ELSE SBeginDate END,
                                   SEndDate = CASE WHEN goods.SalesType = 3 THEN NULL ELSE SEndDate END
                 WHERE GoodsNo = goods.GoodsNo;
            ELSE
                UPDATE JBGoods SET FinishSaleQty = GREATEST(goods.Sold + goods.Quantity, 0)
                 WHERE GoodsNo = goods.GoodsNo;
            END IF;
        END LOOP;
    EXCEPTION WHEN lock_not_available THEN
        RAISE EXCEPTION 'The promotion goods of the bill [%] are held by another pos machine: try again in a moment!',
            OrderNo USING ERRCODE = 'lock_not_available';
    END;
    RETURN Clashes;
END;
$$;

-- Only StoreBill, as the book's owner, books with them.
REVOKE ALL ON FUNCTION StoreBillCard(TEXT, TEXT, NUMERIC, NUMERIC, NUMERIC, NUMERIC, NUMERIC, NUMERIC, BOOLEAN),
    StoreBillVoucher(TEXT, BOOLEAN), StoreBillPromotions(TEXT, JSONB, BOOLEAN) FROM PUBLIC;

-- Stores one paid bill: {"bill": {header columns}, "lines": [{line columns}], "upload": false},
-- the column names in lower case. With the bill go its card's totals, points and balance, its
-- voucher and the sold quantities of its goods' quantity promotions. A bill of the sale screen
-- (upload false) is refused when its voucher is spent or its card cannot pay its part; a bill
-- taken off-net and uploaded later is stored all the same, and the conflicts are returned.
-- Answers with the server's time, the points the bill earned and the conflicts, one a line.
CREATE OR REPLACE FUNCTION StoreBill(Document JSONB)
RETURNS TABLE (ServerTime TIMESTAMP, Points NUMERIC, Conflicts TEXT) LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    head JSONB := Document->'bill';
    upload BOOLEAN := COALESCE((Document->>'upload')::BOOLEAN, FALSE);
    bill QTSaleOrder;
    till TillLogin;
    clashes TEXT[] := '{}';
    billAmount NUMERIC;
    due NUMERIC;
    cash NUMERIC;
    cardPart NUMERIC;
    bank NUMERIC;
    voucherPart NUMERIC;
    adjust NUMERIC;
    noPoint NUMERIC;
    rate NUMERIC;
    earned NUMERIC := 0;
    lineCount INTEGER;
    lineSum NUMERIC;
    promotionSum NUMERIC;
    memberSum NUMERIC;
    hasReturns BOOLEAN;
    promotionLines BOOLEAN;
    foreignLines BOOLEAN;
    lineFigures BOOLEAN;
    longestMemo INTEGER;
    refusal TEXT;
    h RECORD;
    kind INTEGER;
BEGIN
    IF jsonb_typeof(head) IS DISTINCT FROM 'object' OR jsonb_typeof(Document->'lines') IS DISTINCT FROM 'array'
       OR pg_column_size(Document) > 1000000 THEN
        RAISE EXCEPTION 'The bill is not a whole document!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    -- Every figure a number below the payment fields' limit of a billion, the payments in whole
    -- cents; every text within its length.
    SELECT * INTO h FROM jsonb_to_record(head) AS x(orderno TEXT, storeno TEXT, shopno TEXT, cashierno TEXT,
        employeeno TEXT, onoverorderno TEXT, cardcode TEXT, cardno1 TEXT, bankcardno TEXT, memo TEXT,
        amount NUMERIC, realamount NUMERIC, cashamount NUMERIC, cardamount NUMERIC, bankcardamount NUMERIC,
        card1amount NUMERIC, adjustamount NUMERIC, backamount NUMERIC, discount NUMERIC, nopointamount NUMERIC,
        perjfamount NUMERIC, totalflag NUMERIC);
    SELECT format('The figure %s [%s] of the bill is %s!', v.f, v.x,
                  CASE WHEN v.x = 'NaN' THEN 'not a number' WHEN abs(v.x) >= TillMoneyLimit() THEN 'past the limit of a billion'
                       ELSE 'not in whole cents' END)
      INTO refusal
      FROM (VALUES ('amount', h.amount, FALSE), ('realamount', h.realamount, TRUE), ('cashamount', h.cashamount, TRUE),
                   ('cardamount', h.cardamount, TRUE), ('bankcardamount', h.bankcardamount, TRUE),
                   ('card1amount', h.card1amount, TRUE), ('adjustamount', h.adjustamount, FALSE),
                   ('backamount', h.backamount, TRUE), ('discount', h.discount, FALSE),
                   ('nopointamount', h.nopointamount, FALSE), ('perjfamount', h.perjfamount, FALSE),
                   ('totalflag', h.totalflag, FALSE)) v(f, x, cents)
     WHERE v.x IS NOT NULL AND (NOT abs(v.x) < TillMoneyLimit() OR (v.cents AND v.x <> round(v.x, 2)))
     LIMIT 1;
    IF refusal IS NULL THEN
        SELECT format('The text %s of the bill is longer than %s characters!', v.f, v.longest) INTO refusal
          FROM (VALUES ('orderno', h.orderno, 64), ('storeno', h.storeno, 64), ('shopno', h.shopno, 64),
                       ('cashierno', h.cashierno, 64), ('employeeno', h.employeeno, 64),
                       ('onoverorderno', h.onoverorderno, 64), ('cardcode', h.cardcode, 64), ('cardno1', h.cardno1, 64),
                       ('bankcardno', h.bankcardno, 64), ('memo', h.memo, 500)) v(f, t, longest)
         WHERE length(v.t) > v.longest
         LIMIT 1;
    END IF;
    IF refusal IS NOT NULL THEN
        RAISE EXCEPTION '%', refusal USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF COALESCE(head->>'orderno', '') = '' THEN
        RAISE EXCEPTION 'The bill has no number!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    PERFORM TillDocumentCheck(head->>'shopno', head->>'orderno');
    SELECT * INTO till FROM SessionTill();
    IF till.LoginName IS NOT NULL AND h.storeno IS DISTINCT FROM
                                      (SELECT s.StoreNo FROM QTShop s WHERE s.ShopNo = till.ShopNo)
       AND h.storeno IS NOT NULL THEN
        RAISE EXCEPTION 'permission denied: the bill [%] names another warehouse than its shop''s',
            head->>'orderno' USING ERRCODE = 'insufficient_privilege';
    END IF;

    -- The lines: of this bill, their figures within the limit, their amounts the bill's amount.
    SELECT count(*), COALESCE(sum(l.amount), 0), COALESCE(sum(l.amount) FILTER (WHERE l.priceflag = 1), 0),
           COALESCE(sum(l.amount) FILTER (WHERE l.priceflag = 2), 0), COALESCE(bool_or(l.quantity < 0), FALSE),
           COALESCE(bool_or(l.priceflag = 1), FALSE),
           COALESCE(bool_or(l.orderno IS DISTINCT FROM h.orderno OR l.serialno IS NULL
                            OR l.serialno <> trunc(l.serialno) OR length(l.goodsno) > 64), FALSE),
           COALESCE(bool_or(NOT (abs(COALESCE(l.serialno, 0)) < TillMoneyLimit() AND abs(COALESCE(l.quantity, 0)) < TillMoneyLimit()
                                 AND abs(COALESCE(l.origprice, 0)) < TillMoneyLimit() AND abs(COALESCE(l.price, 0)) < TillMoneyLimit()
                                 AND abs(COALESCE(l.discount, 0)) < TillMoneyLimit() AND abs(COALESCE(l.amount, 0)) < TillMoneyLimit()
                                 AND abs(COALESCE(l.ckprice, 0)) < TillMoneyLimit() AND abs(COALESCE(l.ckamount, 0)) < TillMoneyLimit()
                                 AND abs(COALESCE(l.priceflag, 0)) < TillMoneyLimit())), FALSE),
           COALESCE(max(length(l.memo)), 0)
      INTO lineCount, lineSum, promotionSum, memberSum, hasReturns, promotionLines, foreignLines, lineFigures,
           longestMemo
      FROM jsonb_to_recordset(Document->'lines')
           AS l(orderno TEXT, serialno NUMERIC, goodsno TEXT, memo TEXT, quantity NUMERIC, origprice NUMERIC,
                price NUMERIC, discount NUMERIC, amount NUMERIC, ckprice NUMERIC, ckamount NUMERIC, priceflag NUMERIC);
    IF lineFigures THEN
        RAISE EXCEPTION 'A figure of a line of the bill [%] is past the limit of a billion or not a number!', h.orderno
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF longestMemo > 500 THEN
        RAISE EXCEPTION 'The memo of a line of the bill [%] is longer than 500 characters!', h.orderno
            USING ERRCODE = 'string_data_right_truncation';
    END IF;
    IF lineCount = 0 THEN
        RAISE EXCEPTION 'The bill [%] has no line!', head->>'orderno' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF lineCount > 5000 THEN
        RAISE EXCEPTION 'The bill [%] has more than 5000 lines!', head->>'orderno'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF foreignLines THEN
        RAISE EXCEPTION 'The lines of the bill [%] are not all of it and numbered, with goods of 64 characters at most!',
            head->>'orderno'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;

    -- The header's figures: the amount is its lines', the amount due lies between 0 and it, the
    -- payments make the amount due to the cent.
    billAmount := COALESCE(h.amount, 0);
    due := COALESCE(h.realamount, 0);
    cash := COALESCE(h.cashamount, 0);
    cardPart := COALESCE(h.cardamount, 0);
    bank := COALESCE(h.bankcardamount, 0);
    voucherPart := COALESCE(h.card1amount, 0);
    adjust := COALESCE(h.adjustamount, 0);
    noPoint := COALESCE(h.nopointamount, 0);
    rate := COALESCE(h.perjfamount, 0);
    IF abs(lineSum - billAmount) >= 0.005 THEN
        RAISE EXCEPTION 'The lines of the bill [%] sum to %, not to its amount %!', head->>'orderno',
            round(lineSum, 3), billAmount USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF (round(billAmount, 2) >= 0 AND NOT (due >= 0 AND due <= round(billAmount, 2)))
       OR (round(billAmount, 2) < 0 AND NOT (due <= 0 AND due >= round(billAmount, 2)))
       OR abs(billAmount - adjust - due) >= 0.005 THEN
        RAISE EXCEPTION 'The amount due % of the bill [%] is not its amount % less a deduction!', due,
            head->>'orderno', billAmount USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF cash + cardPart + bank + voucherPart <> due THEN
        RAISE EXCEPTION 'The payments of the bill [%] sum to %, not to the amount due %!', head->>'orderno',
            cash + cardPart + bank + voucherPart, due USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF sign(cardPart) * sign(due) < 0 OR sign(bank) * sign(due) < 0 OR sign(voucherPart) * sign(due) < 0
       OR abs(cardPart) > abs(due) THEN
        RAISE EXCEPTION 'Account payable can not greater than account receivable!'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF COALESCE(h.totalflag, 0) <> 0 THEN
        RAISE EXCEPTION 'The bill [%] is marked as totalled!', head->>'orderno'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    PERFORM TillCashierCheck(head->>'cashierno', CASE WHEN hasReturns OR due < 0 THEN 10 END);
    IF EXISTS (SELECT 1 FROM QTSaleOrder o WHERE o.OrderNo = head->>'orderno') THEN
        RAISE EXCEPTION 'The bill [%] is stored already!', head->>'orderno' USING ERRCODE = 'unique_violation';
    END IF;

    bill := jsonb_populate_record(NULL::QTSaleOrder, head);

    -- The card: its part needs a saving card of the book, a payment from it its balance.
    IF cardPart <> 0 AND COALESCE(bill.CardCode, '') = '' THEN
        RAISE EXCEPTION 'The bill [%] has a card payment but no member card!', bill.OrderNo
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    -- The card, the voucher and the promotions are booked by functions of their own, compiled
    -- only by the sessions whose bills need them.
    IF COALESCE(bill.CardCode, '') <> '' THEN
        SELECT b.Kind, b.Earned, clashes || b.CardClashes INTO kind, earned, clashes
          FROM StoreBillCard(bill.OrderNo, bill.CardCode, due, cardPart, noPoint, rate, promotionSum, memberSum,
                             upload) b;
        bill.CardKind := COALESCE(kind, bill.CardKind);
    END IF;
    IF COALESCE(bill.CardNo1, '') <> '' THEN
        clashes := clashes || StoreBillVoucher(bill.CardNo1, upload);
    END IF;
    IF promotionLines THEN
        clashes := clashes || StoreBillPromotions(bill.OrderNo, Document->'lines', upload);
    END IF;

    INSERT INTO QTSaleOrder SELECT bill.*;
    INSERT INTO QTSaleOrderDetail SELECT * FROM jsonb_populate_recordset(NULL::QTSaleOrderDetail, Document->'lines');
    RETURN QUERY SELECT CAST(clock_timestamp() AS TIMESTAMP(3)), earned, array_to_string(clashes, E'\n');
END;
$$;

-- Stores one handed-over shift record: {"shift": {QTOnOverOrder columns in lower case}}.
CREATE OR REPLACE FUNCTION StoreShiftRecord(Document JSONB) RETURNS VOID LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    shift JSONB := Document->'shift';
    r RECORD;
    refusal TEXT;
    till TillLogin;
    stem TEXT;
BEGIN
    IF jsonb_typeof(shift) IS DISTINCT FROM 'object' OR pg_column_size(Document) > 100000 THEN
        RAISE EXCEPTION 'The shift record is not a whole document!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    SELECT * INTO r FROM jsonb_to_record(shift) AS x(orderno TEXT, shopno TEXT, cashierno TEXT,
        onboxamount NUMERIC, saleamount NUMERIC, getamount NUMERIC, overamount NUMERIC, cashamount NUMERIC,
        cardamount NUMERIC, bankcardamount NUMERIC, card1amount NUMERIC);
    SELECT format('The figure %s [%s] of the shift is %s!', v.f, v.x,
                  CASE WHEN v.x = 'NaN' THEN 'not a number' WHEN abs(v.x) >= TillMoneyLimit() THEN 'past the limit of a billion'
                       ELSE 'not in whole cents' END)
      INTO refusal
      FROM (VALUES ('onboxamount', r.onboxamount), ('saleamount', r.saleamount), ('getamount', r.getamount),
                   ('overamount', r.overamount), ('cashamount', r.cashamount), ('cardamount', r.cardamount),
                   ('bankcardamount', r.bankcardamount), ('card1amount', r.card1amount)) v(f, x)
     WHERE v.x IS NOT NULL AND (NOT abs(v.x) < TillMoneyLimit() OR v.x <> round(v.x, 2))
     LIMIT 1;
    IF length(r.orderno) > 64 OR length(r.shopno) > 64 OR length(r.cashierno) > 64 THEN
        refusal := 'A text of the shift is longer than 64 characters!';
    END IF;
    IF refusal IS NOT NULL THEN
        RAISE EXCEPTION '%', refusal USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF COALESCE(shift->>'orderno', '') = '' THEN
        RAISE EXCEPTION 'The shift record has no number!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    -- A till's shift numbers are its bill numbers with JB for XS in front.
    PERFORM TillDocumentCheck(shift->>'shopno', NULL);
    SELECT * INTO till FROM SessionTill();
    IF FOUND THEN
        stem := TillStem(till);
        IF left(stem, 2) = 'XS' THEN
            stem := 'JB' || substr(stem, 3);
        END IF;
        IF NOT (left(shift->>'orderno', length(stem)) = stem
                AND substr(shift->>'orderno', length(stem) + 1) ~ '^[0-9]+$') THEN
            RAISE EXCEPTION 'permission denied: the number [%] is not one of this pos machine''s shift numbers (%…)',
                shift->>'orderno', stem USING ERRCODE = 'insufficient_privilege';
        END IF;
    END IF;
    PERFORM TillCashierCheck(shift->>'cashierno', NULL);
    IF COALESCE(shift->>'overflag', '') <> '1' THEN
        RAISE EXCEPTION 'The shift [%] is not handed over yet!', shift->>'orderno'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF EXISTS (SELECT 1 FROM QTOnOverOrder o WHERE o.OrderNo = shift->>'orderno') THEN
        RAISE EXCEPTION 'The shift record [%] is stored already!', shift->>'orderno'
            USING ERRCODE = 'unique_violation';
    END IF;
    INSERT INTO QTOnOverOrder SELECT * FROM jsonb_populate_record(NULL::QTOnOverOrder, shift);
END;
$$;
