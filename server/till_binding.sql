-- Each till login belongs to one shop (given by add-till-login) and, from its first prefix claim
-- on, to one terminal and its bill prefix. The book's write functions find the till of a session
-- here; only the book's owner reads or changes the table.
CREATE TABLE IF NOT EXISTS TillLogin (LoginName TEXT PRIMARY KEY, ShopNo TEXT NOT NULL, TerminalId TEXT,
    PreNo TEXT, BoundAt TIMESTAMPTZ);
REVOKE ALL ON TillLogin FROM PUBLIC;

-- The till of this session, or no row for a session of the book's owner or a superuser (head
-- office, which the write functions do not restrict to a shop). A till login the book holds no
-- shop for is refused.
CREATE OR REPLACE FUNCTION SessionTill() RETURNS SETOF TillLogin LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
    -- A login of the table is a till's (add-till-login takes no other): every bill asks, and the
    -- role look-up is left to the logins the table does not hold.
    RETURN QUERY SELECT * FROM TillLogin WHERE LoginName = session_user;
    IF NOT FOUND AND IsTillSession() THEN
        RAISE EXCEPTION 'permission denied: the till login [%] belongs to no shop; add it again with '
            'tavixpos-admin add-till-login --shop', session_user USING ERRCODE = 'insufficient_privilege';
    END IF;
END;
$$;

-- The stem of a till's document numbers: its prefix and its shop's code.
CREATE OR REPLACE FUNCTION TillStem(Till TillLogin) RETURNS TEXT LANGUAGE sql STABLE
SET search_path = public, pg_temp AS $$
    SELECT Till.PreNo || COALESCE((SELECT s.ShopCode FROM QTShop s WHERE s.ShopNo = Till.ShopNo), '');
$$;

-- Refuses a document a till may not store: one of another shop, or (when DocumentNo is given) a
-- number that is not the till's stem followed by digits. Nothing is refused to head office.
CREATE OR REPLACE FUNCTION TillDocumentCheck(Shop TEXT, DocumentNo TEXT) RETURNS VOID LANGUAGE plpgsql
STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    till TillLogin;
    stem TEXT;
BEGIN
    SELECT * INTO till FROM SessionTill();
    IF NOT FOUND THEN
        RETURN;
    END IF;
    IF till.TerminalId IS NULL THEN
        RAISE EXCEPTION 'permission denied: the till login [%] has not claimed its bill prefix yet', session_user
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF Shop IS DISTINCT FROM till.ShopNo THEN
        RAISE EXCEPTION 'permission denied: the document [%] is of shop [%], this pos machine is of shop [%]',
            DocumentNo, Shop, till.ShopNo USING ERRCODE = 'insufficient_privilege';
    END IF;
    stem := TillStem(till);
    IF DocumentNo IS NOT NULL AND NOT (left(DocumentNo, length(stem)) = stem
                                       AND substr(DocumentNo, length(stem) + 1) ~ '^[0-9]+$') THEN
        RAISE EXCEPTION 'permission denied: the number [%] is not one of this pos machine''s numbers (%…)',
            DocumentNo, stem USING ERRCODE = 'insufficient_privilege';
    END IF;
END;
$$;

-- Refuses a cashier of another shop than the session's till, and (when RightId is given) one who
-- lacks that right in the book. Head office's sessions check the right only.
CREATE OR REPLACE FUNCTION TillCashierCheck(CashierNo TEXT, RightId INTEGER) RETURNS VOID LANGUAGE plpgsql
STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    till TillLogin;
    cashierShop TEXT;
BEGIN
    SELECT c.ShopNo INTO cashierShop FROM QTCashier c WHERE c.CashierNo = TillCashierCheck.CashierNo;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'permission denied: the cashier [%] does not exist', CashierNo
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    SELECT * INTO till FROM SessionTill();
    IF FOUND AND cashierShop IS DISTINCT FROM till.ShopNo THEN
        RAISE EXCEPTION 'permission denied: the cashier [%] is not of shop [%]', CashierNo, till.ShopNo
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF RightId IS NOT NULL AND NOT EXISTS (SELECT 1 FROM QTCashierRight r
                                           WHERE r.CashierNo = TillCashierCheck.CashierNo
                                             AND r.RightID = TillCashierCheck.RightId) THEN
        RAISE EXCEPTION 'permission denied: the cashier [%] lacks the right %', CashierNo, RightId
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END;
$$;

-- A terminal's numbers are its stem (prefix and shop code) and digits: two stems clash when one
-- is the other, or the other followed by digits only.
CREATE OR REPLACE FUNCTION StemsClash(Stem TEXT, Other TEXT) RETURNS BOOLEAN LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN length(Stem) <= length(Other)
                THEN left(Other, length(Stem)) = Stem AND substr(Other, length(Stem) + 1) ~ '^[0-9]*$'
                ELSE left(Stem, length(Other)) = Other AND substr(Stem, length(Other) + 1) ~ '^[0-9]*$' END;
$$;

-- A terminal's claim of its bill prefix in a shop, one claim at a time across the chain: 'held'
-- (already this terminal's), 'taken' (another terminal of the shop holds it), 'clash' with the
-- prefix and shop of the claim whose numbers it could draw, 'claimed'; for a till login also
-- 'bound' (the login belongs to the terminal named in OtherPrefix) and 'shop' (the login belongs
-- to the shop in OtherShop). The first claim of a till login binds it to the terminal and prefix.
CREATE OR REPLACE FUNCTION ClaimBillPrefix(Shop TEXT, Prefix TEXT, Terminal TEXT)
RETURNS TABLE (Outcome TEXT, OtherPrefix TEXT, OtherShop TEXT) LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '5s' AS $$
DECLARE
    till TillLogin;
    holder TEXT;
    stem TEXT;
BEGIN
    SELECT * INTO till FROM SessionTill();
    IF FOUND THEN
        IF till.ShopNo IS DISTINCT FROM Shop THEN
            RETURN QUERY SELECT 'shop'::TEXT, NULL::TEXT, till.ShopNo;
            RETURN;
        END IF;
        IF till.TerminalId IS NOT NULL AND (till.TerminalId IS DISTINCT FROM Terminal
                                            OR till.PreNo IS DISTINCT FROM Prefix) THEN
            RETURN QUERY SELECT 'bound'::TEXT, till.TerminalId, till.PreNo;
            RETURN;
        END IF;
    END IF;
    LOCK TABLE QTTerminalPrefix IN EXCLUSIVE MODE; -- reading the claims is not held up
    SELECT p.TerminalId INTO holder FROM QTTerminalPrefix p WHERE p.ShopNo = Shop AND p.PreNo = Prefix;
    IF FOUND AND holder <> Terminal THEN
        RETURN QUERY SELECT 'taken'::TEXT, NULL::TEXT, NULL::TEXT;
        RETURN;
    END IF;
    IF NOT FOUND THEN
        stem := Prefix || COALESCE((SELECT s.ShopCode FROM QTShop s WHERE s.ShopNo = Shop), '');
        -- A claim whose shop is gone counts as its prefix alone.
        RETURN QUERY SELECT 'clash'::TEXT, p.PreNo, p.ShopNo FROM QTTerminalPrefix p
            LEFT JOIN QTShop s ON s.ShopNo = p.ShopNo
            WHERE p.TerminalId <> Terminal AND StemsClash(stem, p.PreNo || COALESCE(s.ShopCode, ''))
            ORDER BY p.ShopNo, p.PreNo LIMIT 1;
        IF FOUND THEN RETURN; END IF;
        INSERT INTO QTTerminalPrefix(ShopNo, PreNo, TerminalId) VALUES (Shop, Prefix, Terminal);
    END IF;
    IF till.LoginName IS NOT NULL AND till.TerminalId IS NULL THEN
        UPDATE TillLogin SET TerminalId = Terminal, PreNo = Prefix, BoundAt = now()
            WHERE LoginName = till.LoginName;
    END IF;
    RETURN QUERY SELECT CASE WHEN holder IS NULL THEN 'claimed' ELSE 'held' END, NULL::TEXT, NULL::TEXT;
END;
$$;
