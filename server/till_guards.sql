-- Rules the server keeps for the tills' logins, whatever a till sends.

-- The role of the book's tills: "<book>_till", or a name made of the book's hash when that would
-- pass PostgreSQL's 63 bytes.
CREATE OR REPLACE FUNCTION TillRoleName() RETURNS TEXT LANGUAGE sql STABLE AS $$
    SELECT CASE WHEN octet_length(current_database()) <= 58 THEN current_database() || '_till'
                ELSE 'till_' || md5(current_database()) END;
$$;

-- A session of one of the book's till logins (a superuser is a member of every role, so is left out).
CREATE OR REPLACE FUNCTION IsTillSession() RETURNS BOOLEAN LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = TillRoleName())
       AND pg_has_role(session_user, TillRoleName(), 'MEMBER')
       AND NOT (SELECT rolsuper FROM pg_roles WHERE rolname = session_user);
$$;

-- Change numbers are drawn by the book, not by the login that changes a row.
ALTER FUNCTION StampDownLogNo() SECURITY DEFINER SET search_path = public, pg_temp;

-- A till changes a card's balance only by what the bills and top-ups of the same transaction say.
-- Per transaction and card, the ledger keeps the balance before the first change and the sum the
-- bills (less their card parts) and top-ups stored; at the commit the card's net change must be
-- that sum (to the cent) or nothing. Only the book's owner can write it.
CREATE TABLE IF NOT EXISTS TillCardLedger (TxId xid8 NOT NULL, CardsCode TEXT NOT NULL,
    FirstAmount NUMERIC, Expected NUMERIC NOT NULL DEFAULT 0, PRIMARY KEY (TxId, CardsCode));
REVOKE ALL ON TillCardLedger FROM PUBLIC;

CREATE OR REPLACE FUNCTION TillCardExpects() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
DECLARE
    card TEXT;
    amount NUMERIC;
BEGIN
    IF TG_TABLE_NAME = 'qtsaleorder' THEN
        card := NEW.CardCode;
        amount := -CAST(COALESCE(NEW.CardAmount, 0) AS NUMERIC);
    ELSE
        card := NEW.CardsCode;
        amount := CAST(COALESCE(NEW.Amount, 0) AS NUMERIC);
    END IF;
    IF card IS NULL OR amount = 0 OR NOT IsTillSession() THEN
        RETURN NULL;
    END IF;
    INSERT INTO TillCardLedger(TxId, CardsCode, Expected) VALUES (pg_current_xact_id(), card, amount)
        ON CONFLICT (TxId, CardsCode) DO UPDATE SET Expected = TillCardLedger.Expected + EXCLUDED.Expected;
    RETURN NULL;
END;
$$;
DROP TRIGGER IF EXISTS QTSaleOrder_TillCard ON QTSaleOrder;
CREATE TRIGGER QTSaleOrder_TillCard AFTER INSERT ON QTSaleOrder
    FOR EACH ROW EXECUTE FUNCTION TillCardExpects();
DROP TRIGGER IF EXISTS QTAddCardAmount_TillCard ON QTAddCardAmount;
CREATE TRIGGER QTAddCardAmount_TillCard AFTER INSERT ON QTAddCardAmount
    FOR EACH ROW EXECUTE FUNCTION TillCardExpects();

CREATE OR REPLACE FUNCTION TillCardBalanceBefore() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
    IF NEW.Amount IS DISTINCT FROM OLD.Amount AND IsTillSession() THEN
        INSERT INTO TillCardLedger(TxId, CardsCode, FirstAmount)
            VALUES (pg_current_xact_id(), OLD.CardsCode, CAST(COALESCE(OLD.Amount, 0) AS NUMERIC))
            ON CONFLICT (TxId, CardsCode)
            DO UPDATE SET FirstAmount = COALESCE(TillCardLedger.FirstAmount, EXCLUDED.FirstAmount);
    END IF;
    RETURN NEW;
END;
$$;
DROP TRIGGER IF EXISTS QTCards_TillBalance ON QTCards;
CREATE TRIGGER QTCards_TillBalance BEFORE UPDATE OF Amount ON QTCards
    FOR EACH ROW EXECUTE FUNCTION TillCardBalanceBefore();

CREATE OR REPLACE FUNCTION TillCardBalanceCheck() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
DECLARE
    entry TillCardLedger%ROWTYPE;
    change NUMERIC;
BEGIN
    DELETE FROM TillCardLedger WHERE TxId = NEW.TxId AND CardsCode = NEW.CardsCode RETURNING * INTO entry;
    IF NOT FOUND OR entry.FirstAmount IS NULL THEN
        RETURN NULL;
    END IF;
    change := ROUND(COALESCE((SELECT CAST(Amount AS NUMERIC) FROM QTCards WHERE CardsCode = entry.CardsCode), 0)
                    - entry.FirstAmount, 2);
    IF change <> 0 AND abs(change - entry.Expected) >= 0.01 THEN
        RAISE EXCEPTION 'permission denied: the balance of the member card [%] changes only by a sale or a top-up',
            entry.CardsCode USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NULL;
END;
$$;
DROP TRIGGER IF EXISTS TillCardLedger_Check ON TillCardLedger;
CREATE CONSTRAINT TRIGGER TillCardLedger_Check AFTER INSERT ON TillCardLedger
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION TillCardBalanceCheck();

-- A new card starts with no sales and no points; its opening balance is what the form took.
CREATE OR REPLACE FUNCTION TillNewCardCheck() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
    IF (COALESCE(NEW.TotalSaleAmount, 0) <> 0 OR COALESCE(NEW.TotalSaleCount, 0) <> 0
        OR COALESCE(NEW.PointTotal, 0) <> 0) AND IsTillSession() THEN
        RAISE EXCEPTION 'permission denied: a new member card [%] starts without sales or points', NEW.CardsCode
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END;
$$;
DROP TRIGGER IF EXISTS QTCards_TillNew ON QTCards;
CREATE TRIGGER QTCards_TillNew BEFORE INSERT ON QTCards FOR EACH ROW EXECUTE FUNCTION TillNewCardCheck();

-- A till books what a promotion sold (a return gives it back) and ends a promotion; it never
-- starts one, moves its days or raises its quantity.
CREATE OR REPLACE FUNCTION TillPromotionCheck() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
    IF ((NEW.SalesType IS DISTINCT FROM OLD.SalesType AND COALESCE(NEW.SalesType, 0) <> 0)
        OR (NEW.SBeginDate IS DISTINCT FROM OLD.SBeginDate AND NEW.SBeginDate IS NOT NULL)
        OR (NEW.SEndDate IS DISTINCT FROM OLD.SEndDate AND NEW.SEndDate IS NOT NULL)
        OR (NEW.SalesQty IS DISTINCT FROM OLD.SalesQty AND COALESCE(NEW.SalesQty, 0) <> 0))
       AND IsTillSession() THEN
        RAISE EXCEPTION 'permission denied: the promotion of the goods [%] is set at head office', OLD.GoodsNo
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END;
$$;
DROP TRIGGER IF EXISTS JBGoods_TillPromotion ON JBGoods;
CREATE TRIGGER JBGoods_TillPromotion BEFORE UPDATE OF SalesType, SBeginDate, SEndDate, SalesQty ON JBGoods
    FOR EACH ROW EXECUTE FUNCTION TillPromotionCheck();

-- A spent voucher stays spent.
CREATE OR REPLACE FUNCTION TillVoucherCheck() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
    IF COALESCE(OLD.IsBack, 0) = 1 AND COALESCE(NEW.IsBack, 0) <> 1 AND IsTillSession() THEN
        RAISE EXCEPTION 'permission denied: the voucher [%] has been used', OLD.VoucherCode
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END;
$$;
DROP TRIGGER IF EXISTS QTVoucher_TillSpent ON QTVoucher;
CREATE TRIGGER QTVoucher_TillSpent BEFORE UPDATE OF IsBack ON QTVoucher
    FOR EACH ROW EXECUTE FUNCTION TillVoucherCheck();
