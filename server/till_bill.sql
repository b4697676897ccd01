-- Bills and shift records reach the book only through StoreBill and StoreShiftRecord, which check
-- the whole document against the book before they write any of it. A till reads the documents of
-- its own shop only.

-- The shop of the session's till; NULL for head office.
CREATE OR REPLACE FUNCTION TillShopNo() RETURNS TEXT LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp AS $$
    SELECT ShopNo FROM SessionTill();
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
CREATE OR REPLACE FUNCTION TillStatement() RETURNS BOOLEAN LANGUAGE sql STABLE
SET search_path = public, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = TillRoleName())
       AND pg_has_role(current_user, TillRoleName(), 'MEMBER')
       AND NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user);
$$;

-- The balance ledger watches what a till changes by its own statements; the book's functions
-- check their own changes.
DROP TRIGGER IF EXISTS QTCards_TillBalance ON QTCards;
CREATE TRIGGER QTCards_TillBalance BEFORE UPDATE OF Amount ON QTCards
    FOR EACH ROW WHEN (NEW.Amount IS DISTINCT FROM OLD.Amount AND TillStatement())
    EXECUTE FUNCTION TillCardBalanceBefore();

-- A figure of a document: a JSON number (or nothing, which counts as 0) below the payment
-- fields' limit, and in whole cents when Cents is true.
CREATE OR REPLACE FUNCTION DocumentFigure(Document JSONB, Field TEXT, Cents BOOLEAN) RETURNS NUMERIC
LANGUAGE plpgsql IMMUTABLE SET search_path = public, pg_temp AS $$
DECLARE
    value NUMERIC;
BEGIN
    IF Document->Field IS NULL OR jsonb_typeof(Document->Field) = 'null' THEN
        RETURN 0;
    END IF;
    IF jsonb_typeof(Document->Field) <> 'number' THEN
        RAISE EXCEPTION 'The figure % [%] is not a number!', Field, Document->>Field
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    value := (Document->>Field)::NUMERIC;
    IF abs(value) >= 1e9 THEN
        RAISE EXCEPTION 'The figure % [%] is past the limit of a billion!', Field, value
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF Cents AND value <> round(value, 2) THEN
        RAISE EXCEPTION 'The figure % [%] is not in whole cents!', Field, value
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    RETURN value;
END;
$$;

-- Refuses a text of a document longer than Longest characters.
CREATE OR REPLACE FUNCTION DocumentTextCheck(Document JSONB, Field TEXT, Longest INTEGER) RETURNS VOID
LANGUAGE plpgsql IMMUTABLE SET search_path = public, pg_temp AS $$
BEGIN
    IF length(Document->>Field) > Longest THEN
        RAISE EXCEPTION 'The text % is longer than % characters!', Field, Longest
            USING ERRCODE = 'string_data_right_truncation';
    END IF;
END;
$$;

-- The points a bill earns on its card: (RealAmount - NoPointAmount) / PerJFAmount in cents, an
-- empty rate counting as 1.
CREATE OR REPLACE FUNCTION BillPoints(RealAmount NUMERIC, NoPointAmount NUMERIC, PerJFAmount NUMERIC)
RETURNS NUMERIC LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN RealAmount - NoPointAmount = 0 THEN 0
                ELSE round((RealAmount - NoPointAmount) / COALESCE(NULLIF(PerJFAmount, 0), 1), 2) END;
$$;

-- Stores one paid bill: {"bill": {header columns}, "lines": [{line columns}], "upload": false},
-- the column names in lower case. With the bill go its card's totals, points and balance, its
-- voucher and the sold quantities of its goods' quantity promotions. A bill of the sale screen
-- (upload false) is refused when its voucher is spent or its card cannot pay its part; a bill
-- taken off-net and uploaded later is stored all the same, and the conflicts are returned.
-- Answers with the server's time, the points the bill earned and the conflicts, one a line.
CREATE OR REPLACE FUNCTION StoreBill(Document JSONB)
RETURNS TABLE (ServerTime TIMESTAMP, Points NUMERIC, Conflicts TEXT) LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' SET statement_timeout = '20s' AS $$
DECLARE
    head JSONB := Document->'bill';
    upload BOOLEAN := COALESCE((Document->>'upload')::BOOLEAN, FALSE);
    bill QTSaleOrder;
    till TillLogin;
    clashes TEXT[] := '{}';
    field TEXT;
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
    card RECORD;
    voucher RECORD;
    goods RECORD;
BEGIN
    IF jsonb_typeof(head) IS DISTINCT FROM 'object' OR jsonb_typeof(Document->'lines') IS DISTINCT FROM 'array'
       OR pg_column_size(Document) > 1000000 THEN
        RAISE EXCEPTION 'The bill is not a whole document!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    FOREACH field IN ARRAY ARRAY['orderno', 'storeno', 'shopno', 'cashierno', 'employeeno', 'onoverorderno',
                                 'cardcode', 'cardno1', 'bankcardno'] LOOP
        PERFORM DocumentTextCheck(head, field, 64);
    END LOOP;
    PERFORM DocumentTextCheck(head, 'memo', 500);
    IF COALESCE(head->>'orderno', '') = '' THEN
        RAISE EXCEPTION 'The bill has no number!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    PERFORM TillDocumentCheck(head->>'shopno', head->>'orderno');
    SELECT * INTO till FROM SessionTill();
    IF till.LoginName IS NOT NULL AND (head->>'storeno') IS DISTINCT FROM
                                      (SELECT s.StoreNo FROM QTShop s WHERE s.ShopNo = till.ShopNo) THEN
        RAISE EXCEPTION 'permission denied: the bill [%] names another warehouse than its shop''s',
            head->>'orderno' USING ERRCODE = 'insufficient_privilege';
    END IF;

    -- The lines: of this bill, their figures within the limit, their amounts the bill's amount.
    SELECT count(*), COALESCE(sum(DocumentFigure(l, 'amount', FALSE)), 0),
           COALESCE(sum(DocumentFigure(l, 'amount', FALSE)) FILTER (WHERE l->>'priceflag' = '1'), 0),
           COALESCE(sum(DocumentFigure(l, 'amount', FALSE)) FILTER (WHERE l->>'priceflag' = '2'), 0),
           COALESCE(bool_or(DocumentFigure(l, 'quantity', FALSE) < 0), FALSE)
      INTO lineCount, lineSum, promotionSum, memberSum, hasReturns
      FROM jsonb_array_elements(Document->'lines') l
     WHERE DocumentFigure(l, 'price', FALSE) IS NOT NULL AND DocumentFigure(l, 'ckprice', FALSE) IS NOT NULL
       AND DocumentFigure(l, 'ckamount', FALSE) IS NOT NULL AND DocumentFigure(l, 'origprice', FALSE) IS NOT NULL
       AND DocumentFigure(l, 'discount', FALSE) IS NOT NULL;
    IF lineCount = 0 THEN
        RAISE EXCEPTION 'The bill [%] has no line!', head->>'orderno' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF lineCount > 5000 THEN
        RAISE EXCEPTION 'The bill [%] has more than 5000 lines!', head->>'orderno'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF EXISTS (SELECT 1 FROM jsonb_array_elements(Document->'lines') l
               WHERE (l->>'orderno') IS DISTINCT FROM (head->>'orderno') OR length(l->>'goodsno') > 64
                  OR length(l->>'memo') > 500 OR jsonb_typeof(l->'serialno') IS DISTINCT FROM 'number') THEN
        RAISE EXCEPTION 'The lines of the bill [%] are not all of it, numbered, with texts of the allowed length!',
            head->>'orderno' USING ERRCODE = 'invalid_parameter_value';
    END IF;

    -- The header's figures: the amount is its lines', the amount due lies between 0 and it, the
    -- payments make the amount due to the cent.
    billAmount := DocumentFigure(head, 'amount', FALSE);
    due := DocumentFigure(head, 'realamount', TRUE);
    cash := DocumentFigure(head, 'cashamount', TRUE);
    cardPart := DocumentFigure(head, 'cardamount', TRUE);
    bank := DocumentFigure(head, 'bankcardamount', TRUE);
    voucherPart := DocumentFigure(head, 'card1amount', TRUE);
    adjust := DocumentFigure(head, 'adjustamount', FALSE);
    noPoint := DocumentFigure(head, 'nopointamount', FALSE);
    rate := DocumentFigure(head, 'perjfamount', FALSE);
    PERFORM DocumentFigure(head, 'backamount', TRUE), DocumentFigure(head, 'discount', FALSE);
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
    IF COALESCE((head->>'totalflag')::NUMERIC, 0) <> 0 THEN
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
    IF COALESCE(bill.CardCode, '') <> '' THEN
        IF rate < 0 THEN
            RAISE EXCEPTION 'The spending per point % of the bill [%] is below 0!', rate, bill.OrderNo
                USING ERRCODE = 'invalid_parameter_value';
        END IF;
        IF NOT (abs(noPoint) < 0.005 OR abs(noPoint - promotionSum) < 0.005 OR abs(noPoint - memberSum) < 0.005
                OR abs(noPoint - promotionSum - memberSum) < 0.005) THEN
            RAISE EXCEPTION 'The amount without points % of the bill [%] is not that of its promotion and member price lines!',
                noPoint, bill.OrderNo USING ERRCODE = 'invalid_parameter_value';
        END IF;
        BEGIN
            SELECT c.CardType, CAST(COALESCE(c.Amount, 0) AS NUMERIC) AS Balance INTO card
              FROM QTCards c WHERE c.CardsCode = bill.CardCode FOR UPDATE;
        EXCEPTION WHEN lock_not_available THEN
            RAISE EXCEPTION 'The member card [%] is held by another pos machine: try again in a moment!',
                bill.CardCode USING ERRCODE = 'lock_not_available';
        END;
        IF NOT FOUND THEN
            IF cardPart <> 0 AND NOT upload THEN
                RAISE EXCEPTION 'The member card [%] does not exist!', bill.CardCode
                    USING ERRCODE = 'invalid_parameter_value';
            END IF;
            clashes := clashes || format('The member card [%s] does not exist!', bill.CardCode);
        ELSE
            bill.CardKind := CASE WHEN card.CardType = 'Saving card' THEN 2 ELSE 1 END;
            IF cardPart <> 0 AND bill.CardKind <> 2 THEN
                RAISE EXCEPTION 'The member card [%] is no saving card: it pays no part of a bill!', bill.CardCode
                    USING ERRCODE = 'invalid_parameter_value';
            END IF;
            IF cardPart > 0 AND card.Balance < cardPart THEN
                IF NOT upload THEN
                    RAISE EXCEPTION 'The balance of the member card [%] is not enough!', bill.CardCode
                        USING ERRCODE = 'check_violation';
                END IF;
                clashes := clashes || format('The balance of the member card [%s] is below 0 now.', bill.CardCode);
            END IF;
            earned := BillPoints(due, noPoint, rate);
            UPDATE QTCards SET TotalSaleAmount = round(CAST(COALESCE(TotalSaleAmount, 0) AS NUMERIC) + due, 2),
                               TotalSaleCount = COALESCE(TotalSaleCount, 0) + 1,
                               PointTotal = round(CAST(COALESCE(PointTotal, 0) AS NUMERIC) + earned, 2),
                               Amount = CASE WHEN cardPart = 0 THEN Amount ELSE card.Balance - cardPart END
             WHERE CardsCode = bill.CardCode;
        END IF;
    END IF;

    -- The voucher paid with: known and not spent yet.
    IF COALESCE(bill.CardNo1, '') <> '' THEN
        BEGIN
            SELECT COALESCE(v.IsBack, 0) AS IsBack INTO voucher FROM QTVoucher v
             WHERE v.VoucherCode = bill.CardNo1 FOR UPDATE;
        EXCEPTION WHEN lock_not_available THEN
            RAISE EXCEPTION 'The voucher [%] is held by another pos machine: try again in a moment!', bill.CardNo1
                USING ERRCODE = 'lock_not_available';
        END;
        IF NOT FOUND OR voucher.IsBack = 1 THEN
            IF NOT upload THEN
                RAISE EXCEPTION USING ERRCODE = 'check_violation', MESSAGE = format(CASE WHEN FOUND
                    THEN 'The voucher [%s] has been used!' ELSE 'The voucher [%s] does not exist!' END, bill.CardNo1);
            END IF;
            clashes := clashes || format(CASE WHEN FOUND THEN 'The voucher [%s] has been used!'
                                          ELSE 'The voucher [%s] does not exist!' END, bill.CardNo1);
        ELSE
            UPDATE QTVoucher SET IsBack = 1 WHERE VoucherCode = bill.CardNo1;
        END IF;
    END IF;

    -- The quantity promotions the bill's promotion lines sold from (a return gives back); one
    -- sold out ends. A promotion line of goods whose promotion has ended sells nothing at its price.
    FOR goods IN
        SELECT g.GoodsNo, COALESCE(g.SalesType, 0) AS SalesType, CAST(COALESCE(g.SalesQty, 0) AS NUMERIC) AS Granted,
               CAST(COALESCE(g.FinishSaleQty, 0) AS NUMERIC) AS Sold, s.Quantity
          FROM (SELECT l->>'goodsno' AS GoodsNo, sum(DocumentFigure(l, 'quantity', FALSE)) AS Quantity
                  FROM jsonb_array_elements(Document->'lines') l WHERE l->>'priceflag' = '1'
                 GROUP BY 1) s
          JOIN JBGoods g ON g.GoodsNo = s.GoodsNo
         WHERE s.Quantity <> 0
         ORDER BY g.GoodsNo FOR UPDATE OF g
    LOOP
        IF goods.SalesType = 0 THEN
            IF NOT upload THEN
                RAISE EXCEPTION 'The promotion of the goods [%] has ended: ring the goods up again!', goods.GoodsNo
                    USING ERRCODE = 'check_violation';
            END IF;
            clashes := clashes || format('The promotion of the goods [%s] had ended.', goods.GoodsNo);
            CONTINUE;
        END IF;
        IF goods.SalesType NOT IN (2, 3) OR goods.Granted <= 0 THEN
            CONTINUE;
        END IF;
        IF goods.Sold + goods.Quantity > goods.Granted THEN
            IF NOT upload THEN
                RAISE EXCEPTION E'The present sales quantity exceeds the potential sales promotion quantity!!\r\n Exceeds Quantity:%',
                    goods.Granted - goods.Sold USING ERRCODE = 'check_violation';
            END IF;
            clashes := clashes || format('The promotion of the goods [%s] is sold beyond its quantity.', goods.GoodsNo);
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

    INSERT INTO QTSaleOrder SELECT bill.*;
    INSERT INTO QTSaleOrderDetail SELECT * FROM jsonb_populate_recordset(NULL::QTSaleOrderDetail, Document->'lines');
    RETURN QUERY SELECT CAST(clock_timestamp() AS TIMESTAMP(3)), earned, array_to_string(clashes, E'\n');
END;
$$;

-- Stores one handed-over shift record: {"shift": {QTOnOverOrder columns in lower case}}.
CREATE OR REPLACE FUNCTION StoreShiftRecord(Document JSONB) RETURNS VOID LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' SET statement_timeout = '20s' AS $$
DECLARE
    shift JSONB := Document->'shift';
    field TEXT;
    till TillLogin;
    stem TEXT;
BEGIN
    IF jsonb_typeof(shift) IS DISTINCT FROM 'object' OR pg_column_size(Document) > 100000 THEN
        RAISE EXCEPTION 'The shift record is not a whole document!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    FOREACH field IN ARRAY ARRAY['orderno', 'shopno', 'cashierno'] LOOP
        PERFORM DocumentTextCheck(shift, field, 64);
    END LOOP;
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
    FOREACH field IN ARRAY ARRAY['onboxamount', 'saleamount', 'getamount', 'overamount', 'cashamount',
                                 'cardamount', 'bankcardamount', 'card1amount'] LOOP
        PERFORM DocumentFigure(shift, field, TRUE);
    END LOOP;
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
