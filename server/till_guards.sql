-- Rules the server keeps for the tills' logins, whatever a till sends.

-- A session of one of the book's till logins (a superuser is a member of every role, so is left out).
CREATE OR REPLACE FUNCTION IsTillSession() RETURNS BOOLEAN LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = current_database() || '_till')
       AND pg_has_role(session_user, current_database() || '_till', 'MEMBER')
       AND NOT (SELECT rolsuper FROM pg_roles WHERE rolname = session_user);
$$;

-- Change numbers are drawn by the book, not by the login that changes a row.
ALTER FUNCTION StampDownLogNo() SECURITY DEFINER SET search_path = public, pg_temp;

-- The prefix claim checks every claim under this lock; LOCK TABLE itself would need a right to
-- change every claim.
CREATE OR REPLACE FUNCTION LockPrefixClaims() RETURNS VOID LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
    LOCK TABLE QTTerminalPrefix IN EXCLUSIVE MODE;
END;
$$;

-- A till changes a card's balance only by what a bill or a top-up of the same transaction says:
-- checked at the commit, when both are written.
CREATE OR REPLACE FUNCTION TillCardBalanceCheck() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
DECLARE
    change NUMERIC := ROUND(CAST(COALESCE(NEW.Amount, 0) - COALESCE(OLD.Amount, 0) AS NUMERIC), 2);
BEGIN
    IF change = 0 OR NOT IsTillSession() THEN
        RETURN NULL;
    END IF;
    IF EXISTS (SELECT 1 FROM QTSaleOrder WHERE CardCode = NEW.CardsCode AND xmin = pg_current_xact_id()::xid
                 AND ROUND(CAST(-COALESCE(CardAmount, 0) AS NUMERIC), 2) = change)
       OR EXISTS (SELECT 1 FROM QTAddCardAmount WHERE CardsCode = NEW.CardsCode
                    AND xmin = pg_current_xact_id()::xid AND ROUND(CAST(COALESCE(Amount, 0) AS NUMERIC), 2) = change) THEN
        RETURN NULL;
    END IF;
    RAISE EXCEPTION 'permission denied: the balance of the member card [%] changes only by a sale or a top-up',
        NEW.CardsCode USING ERRCODE = 'insufficient_privilege';
END;
$$;
DROP TRIGGER IF EXISTS QTCards_TillBalance ON QTCards;
CREATE CONSTRAINT TRIGGER QTCards_TillBalance AFTER UPDATE OF Amount ON QTCards
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION TillCardBalanceCheck();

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

-- The balance check finds a card's bills and top-ups of the transaction by the card.
CREATE INDEX IF NOT EXISTS QTSaleOrder_Card ON QTSaleOrder(CardCode);
CREATE INDEX IF NOT EXISTS QTAddCardAmount_Card ON QTAddCardAmount(CardsCode);
