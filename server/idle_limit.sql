-- A session that leaves a transaction open and idle (a till cut off between its statements) is
-- ended after a minute, so the rows it holds are free again.
DO $$
BEGIN
    EXECUTE format('ALTER DATABASE %I SET idle_in_transaction_session_timeout = %L', current_database(), '60s');
END;
$$;
