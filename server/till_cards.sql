-- A till changes cards, passwords and its shop's registration only through the functions below,
-- each checking the whole change against the book before it writes any of it. Their numbers come
-- from sequences, so no lock a till can take stands on their way.

-- The payment fields' limit: a figure of a billion or more is a slip of the keys, not money.
CREATE OR REPLACE FUNCTION TillMoneyLimit() RETURNS NUMERIC LANGUAGE sql IMMUTABLE AS $$
    SELECT 1000000000::NUMERIC;
$$;

-- What a till did that creates money or opens a door: who (login, terminal, cashier), when,
-- what, on which card, cashier or shop, and the values before and after. Only the book's owner
-- reads it; passwords are noted by their kind, never by their hash.
CREATE TABLE IF NOT EXISTS TillAudit (AuditNo BIGSERIAL PRIMARY KEY, LoginName TEXT NOT NULL,
    TerminalId TEXT, ShopNo TEXT, CashierNo TEXT, At TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp(),
    What TEXT NOT NULL, Subject TEXT, Before JSONB, After JSONB);
REVOKE ALL ON TillAudit FROM PUBLIC;
REVOKE ALL ON SEQUENCE tillaudit_auditno_seq FROM PUBLIC;

CREATE OR REPLACE FUNCTION TillAuditNote(What TEXT, CashierNo TEXT, Subject TEXT, Before JSONB, After JSONB)
RETURNS VOID LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    till TillLogin;
BEGIN
    SELECT * INTO till FROM SessionTill();
    INSERT INTO TillAudit(LoginName, TerminalId, ShopNo, CashierNo, What, Subject, Before, After)
        VALUES (session_user, till.TerminalId, till.ShopNo, CashierNo, What, Subject, Before, After);
END;
$$;
REVOKE ALL ON FUNCTION TillAuditNote(TEXT, TEXT, TEXT, JSONB, JSONB) FROM PUBLIC;

-- Refuses a figure that is not finite, not in whole cents (hundredths), not below the payment fields' limit
-- or (when Positive) not above 0. What names the figure in the message.
CREATE OR REPLACE FUNCTION CardFigureCheck(Figure NUMERIC, What TEXT, Positive BOOLEAN) RETURNS VOID
LANGUAGE plpgsql IMMUTABLE SET search_path = public, pg_temp AS $$
BEGIN
    IF Figure IS NULL OR Figure IN ('NaN'::NUMERIC, 'Infinity'::NUMERIC, '-Infinity'::NUMERIC) THEN
        RAISE EXCEPTION 'The % is no figure!', What USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF abs(Figure) >= TillMoneyLimit() THEN
        RAISE EXCEPTION 'The % [%] is past the limit of a billion!', What, Figure
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF Figure <> round(Figure, 2) THEN
        RAISE EXCEPTION 'The % [%] has more than two decimals!', What, Figure
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF Positive AND Figure <= 0 THEN
        RAISE EXCEPTION 'The % [%] must be above 0!', What, Figure USING ERRCODE = 'invalid_parameter_value';
    END IF;
END;
$$;

-- A stored password: the Argon2id hash the tills make, or (only where Empty allows it) nothing.
CREATE OR REPLACE FUNCTION PasswordHashCheck(Stored TEXT, Empty BOOLEAN) RETURNS VOID LANGUAGE plpgsql
IMMUTABLE SET search_path = public, pg_temp AS $$
BEGIN
    IF Stored = '' AND Empty THEN
        RETURN;
    END IF;
    IF Stored IS NULL OR length(Stored) > 127
       OR Stored !~ '^\$argon2id\$v=19\$m=[0-9]{1,10},t=[0-9]{1,10},p=[0-9]{1,3}\$[A-Za-z0-9+/]{11,}\$[A-Za-z0-9+/]{16,}$' THEN
        RAISE EXCEPTION 'permission denied: a password is stored as its hash only'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END;
$$;

-- The kind of a stored password, for the audit.
CREATE OR REPLACE FUNCTION PasswordKind(Stored TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN COALESCE(Stored, '') = '' THEN 'none' WHEN Stored LIKE '$argon2%' THEN 'hash'
                ELSE 'as typed' END;
$$;

-- A running number as a number, or NULL for a text that is not one (a number is not "Z", nor
-- more than 18 digits): the draws below look numbers up by it.
CREATE OR REPLACE FUNCTION RunningNumberValue(Number TEXT) RETURNS BIGINT LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN Number ~ '^[0-9]{1,18}$' THEN CAST(Number AS BIGINT) END;
$$;
CREATE SEQUENCE IF NOT EXISTS QTCardsCardNo;
CREATE SEQUENCE IF NOT EXISTS QTAddCardAmountNo;
REVOKE ALL ON SEQUENCE QTCardsCardNo, QTAddCardAmountNo FROM PUBLIC;

-- The series start past the highest number a book holds when these functions come to it.
DO $$
DECLARE
    highest BIGINT;
BEGIN
    SELECT max(RunningNumberValue(CardNo)) INTO highest FROM QTCards;
    IF highest > (SELECT last_value FROM QTCardsCardNo) THEN
        PERFORM setval('QTCardsCardNo', highest);
    END IF;
    SELECT max(RunningNumberValue(AddCardNo)) INTO highest FROM QTAddCardAmount;
    IF highest > (SELECT last_value FROM QTAddCardAmountNo) THEN
        PERFORM setval('QTAddCardAmountNo', highest);
    END IF;
END;
$$;

-- The next running number of a series (0001, 2, 3, ...), drawn from its sequence: two draws
-- never wait for each other. A number head office stored itself since is skipped.
CREATE OR REPLACE FUNCTION DrawRunningNumber(Series REGCLASS, TableName TEXT, ColumnName TEXT) RETURNS TEXT
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    drawn BIGINT;
    number TEXT;
    taken BOOLEAN;
BEGIN
    LOOP
        drawn := nextval(Series);
        number := CASE WHEN drawn = 1 THEN '0001' ELSE drawn::TEXT END;
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE RunningNumberValue(%I) = $1 OR %I = $2)',
                       TableName, ColumnName, ColumnName)
            INTO taken USING drawn, number;
        EXIT WHEN NOT taken;
    END LOOP;
    RETURN number;
END;
$$;
REVOKE ALL ON FUNCTION DrawRunningNumber(REGCLASS, TEXT, TEXT) FROM PUBLIC;

-- Locks the card's row for the change (waiting at most the caller's lock limit) and returns it.
CREATE OR REPLACE FUNCTION CardForChange(Card TEXT) RETURNS QTCards LANGUAGE plpgsql
SET search_path = public, pg_temp AS $$
DECLARE
    held QTCards;
BEGIN
    SELECT * INTO held FROM QTCards c WHERE c.CardsCode = Card FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'The member card [%] does not exist!', Card USING ERRCODE = 'no_data_found';
    END IF;
    RETURN held;
END;
$$;
REVOKE ALL ON FUNCTION CardForChange(TEXT) FROM PUBLIC;

-- A top-up of a saving card by the cashier (right 16): the record and the balance move by the
-- same figure, in whole cents, above 0 and below the limit. Returns the top-up's number and the
-- balance before and after.
CREATE OR REPLACE FUNCTION TopUpCard(Cashier TEXT, Card TEXT, Figure NUMERIC)
RETURNS TABLE (TopUpNo TEXT, BalanceBefore NUMERIC, BalanceAfter NUMERIC) LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    held QTCards;
    cashierName TEXT;
BEGIN
    PERFORM TillCashierCheck(Cashier, 16);
    PERFORM CardFigureCheck(Figure, 'amount', true);
    held := CardForChange(Card);
    IF held.CardType IS DISTINCT FROM 'Saving card' THEN
        RAISE EXCEPTION 'The member card [%] is no saving card!', Card USING ERRCODE = 'invalid_parameter_value';
    END IF;
    BalanceBefore := CAST(COALESCE(held.Amount, 0) AS NUMERIC);
    BalanceAfter := BalanceBefore + Figure;
    IF BalanceAfter >= TillMoneyLimit() THEN
        RAISE EXCEPTION 'The balance of the member card [%] would pass the limit of a billion!', Card
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    SELECT c.CashierName INTO cashierName FROM QTCashier c WHERE c.CashierNo = Cashier;
    TopUpNo := DrawRunningNumber('QTAddCardAmountNo', 'qtaddcardamount', 'addcardno');
    INSERT INTO QTAddCardAmount(AddCardNo, CardsCode, AddDate, Operator, EndAmount, Amount)
        VALUES (TopUpNo, Card, date_trunc('day', localtimestamp), cashierName, BalanceBefore, Figure);
    UPDATE QTCards c SET Amount = BalanceAfter WHERE c.CardsCode = Card;
    PERFORM TillAuditNote('top-up', Cashier, Card, jsonb_build_object('amount', BalanceBefore),
                          jsonb_build_object('amount', BalanceAfter, 'topup', TopUpNo));
    RETURN NEXT;
END;
$$;

-- Points added to a card by hand (right 12); a negative figure takes points away. Returns the
-- points before and after.
CREATE OR REPLACE FUNCTION AdjustCardPoints(Cashier TEXT, Card TEXT, Figure NUMERIC)
RETURNS TABLE (PointsBefore NUMERIC, PointsAfter NUMERIC) LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    held QTCards;
BEGIN
    PERFORM TillCashierCheck(Cashier, 12);
    PERFORM CardFigureCheck(Figure, 'points', false);
    IF Figure = 0 THEN
        RAISE EXCEPTION 'The points [0] change nothing!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    held := CardForChange(Card);
    PointsBefore := CAST(COALESCE(held.PointTotal, 0) AS NUMERIC);
    PointsAfter := round(PointsBefore + Figure, 2);
    IF abs(PointsAfter) >= TillMoneyLimit() THEN
        RAISE EXCEPTION 'The points of the member card [%] would pass the limit of a billion!', Card
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    UPDATE QTCards c SET PointTotal = PointsAfter WHERE c.CardsCode = Card;
    PERFORM TillAuditNote('points by hand', Cashier, Card, jsonb_build_object('points', PointsBefore),
                          jsonb_build_object('points', PointsAfter));
    RETURN NEXT;
END;
$$;

-- A card's new password (right 17), as its hash. The till has checked the old password against
-- the stored hash it read (Stored); a password changed since is refused. Only head office
-- clears a password (an empty one asks for none).
CREATE OR REPLACE FUNCTION ChangeCardPassword(Cashier TEXT, Card TEXT, Stored TEXT, NewHash TEXT)
RETURNS VOID LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    held QTCards;
BEGIN
    PERFORM TillCashierCheck(Cashier, 17);
    IF NewHash = '' AND IsTillSession() THEN
        RAISE EXCEPTION 'permission denied: only head office can clear the password of the member card [%]', Card
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    PERFORM PasswordHashCheck(NewHash, true);
    held := CardForChange(Card);
    IF COALESCE(held.Password, '') IS DISTINCT FROM COALESCE(Stored, '') THEN
        RAISE EXCEPTION 'The password of the member card [%] has just been changed elsewhere, please try again!',
            Card USING ERRCODE = 'serialization_failure';
    END IF;
    UPDATE QTCards c SET Password = NewHash WHERE c.CardsCode = Card;
    PERFORM TillAuditNote('card password', Cashier, Card, jsonb_build_object('password', PasswordKind(Stored)),
                          jsonb_build_object('password', PasswordKind(NewHash)));
END;
$$;

-- The logged-in cashier's own new password (right 5), as its hash: the cashier of the document
-- is the one whose password changes. The till has checked the old password against the stored
-- hash it read (Stored); a password changed since is refused.
CREATE OR REPLACE FUNCTION ChangeCashierPassword(Cashier TEXT, Stored TEXT, NewHash TEXT)
RETURNS VOID LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    current TEXT;
BEGIN
    PERFORM TillCashierCheck(Cashier, 5);
    PERFORM PasswordHashCheck(NewHash, false);
    SELECT c.Password INTO current FROM QTCashier c WHERE c.CashierNo = Cashier FOR UPDATE;
    IF COALESCE(current, '') IS DISTINCT FROM COALESCE(Stored, '') THEN
        RAISE EXCEPTION 'The password of the cashier [%] has just been changed elsewhere, please try again!',
            Cashier USING ERRCODE = 'serialization_failure';
    END IF;
    UPDATE QTCashier c SET Password = NewHash WHERE c.CashierNo = Cashier;
    PERFORM TillAuditNote('cashier password', Cashier, Cashier, jsonb_build_object('password', PasswordKind(Stored)),
                          jsonb_build_object('password', PasswordKind(NewHash)));
END;
$$;

-- A text field of a new card: at most Longest characters.
CREATE OR REPLACE FUNCTION CardTextField(Card JSONB, Field TEXT, Longest INTEGER) RETURNS TEXT
LANGUAGE plpgsql IMMUTABLE SET search_path = public, pg_temp AS $$
BEGIN
    IF jsonb_typeof(Card->Field) NOT IN ('string', 'null') THEN
        RAISE EXCEPTION 'The field [%] of the member card is no text!', Field USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF length(Card->>Field) > Longest THEN
        RAISE EXCEPTION 'The field [%] of the member card is longer than % characters!', Field, Longest
            USING ERRCODE = 'string_data_right_truncation';
    END IF;
    RETURN Card->>Field;
END;
$$;

-- Issues a card: {"cardscode": ..., "holdername": ..., ...}, the issue form's fields in lower
-- case (cardscode, holdername, sex, telephone, postno, address, idcardtype, idcardno, birhtdate,
-- senddate, begindate, cardtype, salestype, discount, amount, password), nothing else. The card
-- starts with no points and no sales; a discount of its own (a "User-define discount" card's)
-- needs right 8, an opening balance (a saving card's) right 16 and is recorded as its first
-- top-up. The card's number is drawn by the book and returned.
CREATE OR REPLACE FUNCTION IssueCard(Cashier TEXT, Card JSONB) RETURNS TABLE (CardNo TEXT)
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
#variable_conflict use_variable
DECLARE
    field TEXT;
    code TEXT;
    cardType TEXT;
    salesType TEXT;
    discount NUMERIC;
    opening NUMERIC := 0;
    sent TIMESTAMP;
    validUntil TIMESTAMP;
    cashierName TEXT;
    topUpNo TEXT;
BEGIN
    PERFORM TillCashierCheck(Cashier, NULL);
    IF jsonb_typeof(Card) IS DISTINCT FROM 'object' THEN
        RAISE EXCEPTION 'A member card is sent as one object' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    FOR field IN SELECT jsonb_object_keys(Card) LOOP
        IF field NOT IN ('cardscode', 'holdername', 'sex', 'telephone', 'postno', 'address', 'idcardtype',
                         'idcardno', 'birhtdate', 'senddate', 'begindate', 'cardtype', 'salestype', 'discount',
                         'amount', 'password') THEN
            RAISE EXCEPTION 'permission denied: the field [%] of a new member card is set at head office', field
                USING ERRCODE = 'insufficient_privilege';
        END IF;
    END LOOP;
    code := CardTextField(Card, 'cardscode', 40);
    IF code IS NULL OR code = '' OR code <> btrim(code) THEN
        RAISE EXCEPTION 'The Member card ID [%] is empty or has blanks around it!', code
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    PERFORM CardTextField(Card, f.name, f.longest)
        FROM (VALUES ('holdername', 60), ('sex', 10), ('telephone', 30), ('postno', 20), ('address', 200),
                     ('idcardtype', 30), ('idcardno', 40), ('password', 127)) f(name, longest);
    cardType := CardTextField(Card, 'cardtype', 40);
    IF cardType IS NULL OR cardType NOT IN ('Common card', 'Saving card') THEN
        RAISE EXCEPTION 'The Card type [%] is none of the book''s!', cardType USING ERRCODE = 'invalid_parameter_value';
    END IF;
    salesType := CardTextField(Card, 'salestype', 40);
    IF salesType IS NULL OR salesType NOT IN ('Consume at member price', 'User-define discount',
                                              'Total consumption discount') THEN
        RAISE EXCEPTION 'The Concession method [%] is none of the book''s!', salesType
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF jsonb_typeof(Card->'discount') = 'number' THEN
        discount := (Card->>'discount')::NUMERIC;
    ELSIF jsonb_typeof(Card->'discount') IS DISTINCT FROM 'null' AND Card ? 'discount' THEN
        RAISE EXCEPTION 'The Discount(%%) is no figure!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF salesType = 'User-define discount' THEN
        IF discount IS NULL OR NOT (discount > 0 AND discount <= 100) OR discount <> round(discount, 2) THEN
            RAISE EXCEPTION 'Discount rate must between 1-100!' USING ERRCODE = 'invalid_parameter_value';
        END IF;
        -- A card of its own discount gives it on every bill: who issues one may give discounts.
        PERFORM TillCashierCheck(Cashier, 8);
    ELSIF discount IS NOT NULL THEN
        RAISE EXCEPTION 'permission denied: only a card of the User-define discount has a discount of its own'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF jsonb_typeof(Card->'amount') = 'number' THEN
        opening := (Card->>'amount')::NUMERIC;
    ELSIF jsonb_typeof(Card->'amount') IS DISTINCT FROM 'null' AND Card ? 'amount' THEN
        RAISE EXCEPTION 'The opening balance is no figure!' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF opening <> 0 THEN
        PERFORM CardFigureCheck(opening, 'opening balance', true);
        IF cardType <> 'Saving card' THEN
            RAISE EXCEPTION 'permission denied: only a saving card holds a balance'
                USING ERRCODE = 'insufficient_privilege';
        END IF;
        PERFORM TillCashierCheck(Cashier, 16);
    END IF;
    PERFORM PasswordHashCheck(COALESCE(Card->>'password', ''), true);
    sent := CAST(Card->>'senddate' AS TIMESTAMP);
    validUntil := CAST(Card->>'begindate' AS TIMESTAMP);
    IF CAST(validUntil AS DATE) < CAST(sent AS DATE) THEN
        RAISE EXCEPTION 'The Valid date can not be less than the date of delivering card'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF EXISTS (SELECT 1 FROM QTCards c WHERE c.CardsCode = code) THEN
        RAISE EXCEPTION 'The member card [%] exists already!', code USING ERRCODE = 'unique_violation';
    END IF;
    SELECT c.CashierName INTO cashierName FROM QTCashier c WHERE c.CashierNo = Cashier;
    CardNo := DrawRunningNumber('QTCardsCardNo', 'qtcards', 'cardno');
    INSERT INTO QTCards(CardNo, CardsCode, HolderNAme, Sex, Telephone, PostNo, Address, IDCardType, IDCardNo,
                        SendOperator, BirhtDate, SendDate, BeginDate, CardType, SalesType, Discount, Amount,
                        TotalSaleAmount, TotalSaleCount, PointTotal, Password, StopFlag)
        VALUES (CardNo, code, Card->>'holdername', Card->>'sex', Card->>'telephone', Card->>'postno',
                Card->>'address', Card->>'idcardtype', Card->>'idcardno', cashierName,
                CAST(Card->>'birhtdate' AS TIMESTAMP), sent, validUntil, cardType, salesType, discount, opening,
                0, 0, 0, COALESCE(Card->>'password', ''), 0);
    IF opening <> 0 THEN
        topUpNo := DrawRunningNumber('QTAddCardAmountNo', 'qtaddcardamount', 'addcardno');
        INSERT INTO QTAddCardAmount(AddCardNo, CardsCode, AddDate, Operator, EndAmount, Amount)
            VALUES (topUpNo, code, date_trunc('day', localtimestamp), cashierName, 0, opening);
    END IF;
    PERFORM TillAuditNote('card issue', Cashier, code, NULL,
                          jsonb_build_object('cardno', CardNo, 'cardtype', cardType, 'salestype', salesType,
                                             'discount', discount, 'amount', opening, 'topup', topUpNo,
                                             'password', PasswordKind(Card->>'password')));
    RETURN NEXT;
END;
$$;

-- The shop choice: claims the bill prefix for the terminal (ClaimBillPrefix) and registers the
-- shop as chosen, both or neither. Answers as ClaimBillPrefix does, and 'registered' when
-- another terminal chose the shop first (then nothing is claimed). A till registers its own shop
-- only (ClaimBillPrefix answers 'shop' for another).
CREATE OR REPLACE FUNCTION ChooseShop(Shop TEXT, Prefix TEXT, Terminal TEXT)
RETURNS TABLE (Outcome TEXT, OtherPrefix TEXT, OtherShop TEXT) LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp SET lock_timeout = '3s' AS $$
DECLARE
    answer TEXT;
    prefixOther TEXT;
    shopOther TEXT;
BEGIN
    BEGIN
        SELECT c.Outcome, c.OtherPrefix, c.OtherShop INTO answer, prefixOther, shopOther
            FROM ClaimBillPrefix(Shop, Prefix, Terminal) c;
        IF answer IN ('held', 'claimed') THEN
            UPDATE QTShop s SET IsRegist = 1 WHERE s.ShopNo = Shop AND COALESCE(s.IsRegist, 0) = 0;
            IF NOT FOUND THEN
                RAISE EXCEPTION 'the shop is registered' USING ERRCODE = 'TVX01';
            END IF;
        END IF;
    EXCEPTION WHEN SQLSTATE 'TVX01' THEN
        answer := 'registered'; -- the claim of this call is undone with the block
        prefixOther := NULL;
        shopOther := NULL;
    END;
    RETURN QUERY SELECT answer, prefixOther, shopOther;
END;
$$;
