-- A bank card number is kept as its first six and last four digits, the rest starred (a number of
-- fewer than 13 digits keeps its last four only). Only digits and stars count: a masked number
-- stays as it is. The till masks it the same way (MaskedCardNumber in payment/CardNumberMask).
CREATE OR REPLACE FUNCTION MaskedCardNumber(Number TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp AS $$
    SELECT CASE WHEN length(d) >= 13 THEN left(d, 6) || repeat('*', length(d) - 10) || right(d, 4)
                WHEN length(d) > 4 THEN repeat('*', length(d) - 4) || right(d, 4)
                ELSE repeat('*', length(d)) END
    FROM (SELECT regexp_replace(Number, '[^0-9*]', '', 'g') AS d) n;
$$;

-- Every way into the bills (the book's functions, head office, an upload) stores the masked form.
CREATE OR REPLACE FUNCTION MaskBankCardNo() RETURNS TRIGGER LANGUAGE plpgsql
SET search_path = public, pg_temp AS $$
BEGIN
    NEW.BankCardNo := MaskedCardNumber(NEW.BankCardNo);
    RETURN NEW;
END;
$$;
-- Bills stored before are masked first, while the tills go on saving: the triggers below lock the
-- bill tables against writes until the upgrade's step commits. The upgrade holds the locks of its
-- earlier steps meanwhile, so the bills without a bank card (most) are passed over before the
-- masking is worked out for them.
UPDATE QTSaleOrder SET BankCardNo = MaskedCardNumber(BankCardNo)
    WHERE BankCardNo <> '' AND BankCardNo IS DISTINCT FROM MaskedCardNumber(BankCardNo);
UPDATE QTHalSaleOrder SET BankCardNo = MaskedCardNumber(BankCardNo)
    WHERE BankCardNo <> '' AND BankCardNo IS DISTINCT FROM MaskedCardNumber(BankCardNo);
DROP TRIGGER IF EXISTS QTSaleOrder_MaskBankCardNo ON QTSaleOrder;
CREATE TRIGGER QTSaleOrder_MaskBankCardNo BEFORE INSERT OR UPDATE OF BankCardNo ON QTSaleOrder
    FOR EACH ROW EXECUTE FUNCTION MaskBankCardNo();
DROP TRIGGER IF EXISTS QTHalSaleOrder_MaskBankCardNo ON QTHalSaleOrder;
CREATE TRIGGER QTHalSaleOrder_MaskBankCardNo BEFORE INSERT OR UPDATE OF BankCardNo ON QTHalSaleOrder
    FOR EACH ROW EXECUTE FUNCTION MaskBankCardNo();
