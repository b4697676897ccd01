-- The look-ups' pages in the order they ask for (ascending keys with no value first, as a till's
-- own file orders them), read straight from an index and stopped at the page's end.
CREATE INDEX IF NOT EXISTS QTSaleOrder_ShopDateNo ON QTSaleOrder (ShopNo, OrderDate NULLS FIRST, OrderNo NULLS FIRST);
-- The index above serves everything this one did.
DROP INDEX IF EXISTS QTSaleOrder_ShopDate;
CREATE INDEX IF NOT EXISTS QTCards_CardNoFirst ON QTCards (CardNo NULLS FIRST);
CREATE INDEX IF NOT EXISTS JBGoods_GoodsNoFirst ON JBGoods (GoodsNo NULLS FIRST);
CREATE INDEX IF NOT EXISTS JBGoods_Promotion ON JBGoods (SalesType, GoodsNo NULLS FIRST);
CREATE INDEX IF NOT EXISTS CKCurrStore_StoreGoodsFirst ON CKCurrStore (StoreNo, GoodsNo NULLS FIRST);
-- A bill has a few lines. The planner's sample of a large line table finds most bill numbers once
-- or twice and guesses a few hundred thousand of them for tens of millions of lines, making each
-- bill look like hundreds of lines: the bill list then reads every line of its days (and compiles
-- the statement to machine code for its inflated cost). A negative figure is a share of the rows
-- and grows with the table.
ALTER TABLE QTSaleOrderDetail ALTER COLUMN OrderNo SET (n_distinct = -0.25);
ANALYZE QTSaleOrderDetail;
