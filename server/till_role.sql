-- The functions of the book a till may call, in lower case.
CREATE OR REPLACE FUNCTION TillFunctions() RETURNS TEXT[] LANGUAGE sql IMMUTABLE AS $$
    SELECT ARRAY['istillsession', 'sessiontill', 'tillshopno', 'claimbillprefix', 'reporttill', 'storebill',
                 'storeshiftrecord']
        || ARRAY['tillmoneylimit', 'topupcard', 'adjustcardpoints', 'issuecard', 'changecardpassword',
                 'changecashierpassword', 'chooseshop'];
$$;

-- The columns of the cards a till reads and keeps (those a book not yet upgraded has).
CREATE OR REPLACE FUNCTION TillCardColumns() RETURNS TEXT[] LANGUAGE sql IMMUTABLE AS $$
    SELECT ARRAY['cardno', 'cardscode', 'holdername', 'sex', 'telephone', 'address', 'sendoperator',
                 'birhtdate', 'senddate', 'begindate', 'cardtype', 'salestype', 'discount', 'amount',
                 'totalsaleamount', 'totalsalecount', 'pointtotal', 'password', 'stopflag', 'downlogno',
                 'downlogxid'];
$$;

-- The role of the tills' logins in this account book, named after the book ("<book>_till"): it
-- reads the master data and what the look-ups show, stores bills, lines and shift records, claims
-- a bill prefix and changes exactly the counters a sale, a top-up, a card issue or a promotion
-- changes. The book admits no other login than its owner's, the superusers' and its tills'.
DO $$
DECLARE
    till TEXT := TillRoleName();
    login TEXT;
    fn REGPROCEDURE;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = till) THEN
        EXECUTE format('CREATE ROLE %I NOLOGIN', till);
    END IF;
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), till);
    REVOKE CREATE ON SCHEMA public FROM PUBLIC;
    EXECUTE format('GRANT USAGE ON SCHEMA public TO %I', till);
    -- The download copies these whole; the look-ups, the login and the sale read them.
    EXECUTE format('GRANT SELECT ON JBStore, JBEmployee, JBGoodsType, JBGoods, JBGoodsBarCode, QTShop, '
                   'QTShopTem, QTCashier, QTCashierRight, QTCardDiscount, QTVoucher, QTSysSet, '
                   'FZAffiche, CKCurrStore, QTTerminalPrefix TO %I', till);
    -- A card's holder as the till shows it: no identity papers, no postal code (TillCardColumns).
    EXECUTE format('REVOKE SELECT ON QTCards FROM %I', till);
    EXECUTE format('GRANT SELECT (%s) ON QTCards TO %I',
                   (SELECT string_agg(quote_ident(a.attname), ', ') FROM pg_attribute a
                    WHERE a.attrelid = 'qtcards'::regclass AND a.attnum > 0 AND NOT a.attisdropped
                      AND lower(a.attname) = ANY (TillCardColumns())), till);
    EXECUTE format('GRANT SELECT (UserNo) ON JBUser TO %I', till);
    -- The keys of the rows deleted at head office, which the download applies.
    IF to_regclass('downdeleted') IS NOT NULL THEN
        EXECUTE format('GRANT SELECT ON DownDeleted TO %I', till);
    END IF;
    EXECUTE format('GRANT SELECT (StepNo, IntroducedIn, TillCompatible) ON SchemaStep TO %I', till);
    -- The bill list says when its days reach into archived months.
    IF to_regclass('qtarchivedmonth') IS NOT NULL THEN
        EXECUTE format('GRANT SELECT ON QTArchivedMonth TO %I', till);
    END IF;
    -- Bills and shift records are stored through StoreBill and StoreShiftRecord, which check them;
    -- a till reads those of its shop (see till_bill.sql).
    EXECUTE format('GRANT SELECT ON QTSaleOrder, QTSaleOrderDetail, QTOnOverOrder TO %I', till);
    -- Cards are issued, topped up and given points or passwords through TopUpCard, IssueCard,
    -- AdjustCardPoints and ChangeCardPassword, a cashier's password through ChangeCashierPassword
    -- and a shop is chosen through ChooseShop (server/till_cards.sql); the counters a bill moves
    -- (promotions sold and ended, card totals, points and balances, vouchers spent) through
    -- StoreBill; a prefix is claimed through ClaimBillPrefix. A till writes no table itself.
    EXECUTE format('REVOKE ALL ON QTAddCardAmount FROM %I', till);
    EXECUTE format('REVOKE INSERT, UPDATE, DELETE ON QTSaleOrder, QTSaleOrderDetail, QTOnOverOrder, QTCards, '
                   'QTVoucher, JBGoods, QTShop, QTCashier, QTTerminalPrefix FROM %I', till);
    -- The book's functions that run with its owner's rights are closed to everyone; a till calls
    -- those that write its documents (each checks what it is given) and those the row rules of
    -- its reads name. A book not yet upgraded lacks some of them.
    FOR fn IN SELECT p.oid::regprocedure FROM pg_proc p
              WHERE p.pronamespace = 'public'::regnamespace AND p.prosecdef LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', fn);
    END LOOP;
    FOR fn IN SELECT p.oid::regprocedure FROM pg_proc p
              WHERE p.pronamespace = 'public'::regnamespace AND lower(p.proname) = ANY (TillFunctions()) LOOP
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', fn, till);
    END LOOP;
    -- A till behind a transaction pooler cannot ask for its command time-out as it connects; its
    -- login carries the tills' default instead (add-till-login sets it on new ones). Only who may
    -- change roles gives it to the logins made before.
    IF (SELECT rolsuper OR rolcreaterole FROM pg_roles WHERE rolname = current_user) THEN
        FOR login IN
            SELECT r.rolname FROM pg_roles r JOIN pg_auth_members m ON m.member = r.oid
            JOIN pg_roles t ON t.oid = m.roleid AND t.rolname = till
            WHERE r.rolcanlogin AND NOT r.rolsuper AND NOT EXISTS (
                SELECT 1 FROM pg_db_role_setting s, unnest(s.setconfig) c
                WHERE s.setrole = r.oid AND s.setdatabase = 0 AND c LIKE 'statement\_timeout=%')
        LOOP
            EXECUTE format('ALTER ROLE %I SET statement_timeout = %L', login, '80s');
        END LOOP;
    END IF;
END;
$$;
