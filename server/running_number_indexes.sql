-- The draws of card and top-up numbers look a number up by its value (RunningNumberValue). Built
-- apart from the functions, concurrently on a book in use: the cards are written by every till.
CREATE INDEX IF NOT EXISTS QTCards_CardNoValue ON QTCards (RunningNumberValue(CardNo));
CREATE INDEX IF NOT EXISTS QTAddCardAmount_NoValue ON QTAddCardAmount (RunningNumberValue(AddCardNo));
