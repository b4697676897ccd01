-- Large objects are open to every login of a database by default: a till could fill the disk
-- with them. The tills have no use for them. Only a superuser may change the rights of
-- the system's functions; another login is told to have one do it.
DO $$
DECLARE
    fn REGPROCEDURE;
BEGIN
    IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
        RAISE WARNING 'the large-object functions of % stay open to every login: run upgrade-server (the book) or '
            'add-till-login (msdb) as a superuser once to close them', current_database();
        RETURN;
    END IF;
    FOR fn IN SELECT p.oid::regprocedure FROM pg_proc p
              WHERE p.pronamespace = 'pg_catalog'::regnamespace AND p.proname ~ '^(lo_|lowrite$|loread$)' LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', fn);
    END LOOP;
END;
$$;
