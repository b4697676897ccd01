-- A till cut off from the book leaves no transaction behind for long: a session idle inside a
-- transaction (a till gone between its statements) is ended after a minute, and the server asks
-- a silent till's connection after 15 s and gives it up half a minute later.
DO $$
BEGIN
    EXECUTE format('ALTER DATABASE %I SET idle_in_transaction_session_timeout = %L', current_database(), '60s');
    EXECUTE format('ALTER DATABASE %I SET tcp_keepalives_idle = %L', current_database(), '15');
    EXECUTE format('ALTER DATABASE %I SET tcp_keepalives_interval = %L', current_database(), '5');
    EXECUTE format('ALTER DATABASE %I SET tcp_keepalives_count = %L', current_database(), '3');
END;
$$;
