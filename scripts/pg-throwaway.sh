#!/usr/bin/env bash
# A throw-away PostgreSQL cluster on 127.0.0.1 for tests and demonstrations.
#   pg-throwaway.sh start DIR      creates and starts a cluster in DIR, writes DIR/env with its address
#   pg-throwaway.sh start-ssl DIR  the same with ssl = on: a CA of its own signs the server's
#                                  certificate for the host name localhost; DIR/env names the port
#                                  (TAVIX_TEST_PGSSL_*), that CA file and a second, unrelated CA
#   pg-throwaway.sh start-standby DIR PRIMARY
#                                  a streaming hot standby of the cluster in PRIMARY (started by
#                                  start), made by pg_basebackup; DIR/env names its port
#                                  (TAVIX_TEST_PGSTANDBY_PORT)
#   pg-throwaway.sh start-pooler DIR PRIMARY [POOL_SIZE]
#                                  a pgbouncer in transaction pooling in front of the cluster in
#                                  PRIMARY, at most POOL_SIZE (20) server connections per database,
#                                  used in turn (so consecutive transactions of one client meet
#                                  different sessions); logins are checked against the cluster's own
#                                  (auth_query); POOL_SIZE "per-login:N" gives each login a pool
#                                  of N instead, however many logins (a login per till);
#                                  DIR/env names its port (TAVIX_TEST_PGPOOL_PORT)
#   pg-throwaway.sh start-failover-pair DIR
#                                  a primary (DIR/primary) with a synchronous streaming standby
#                                  (DIR/standby): a commit returns once the standby holds it;
#                                  DIR/env names both ports (TAVIX_TEST_FAILOVER_*)
#   pg-throwaway.sh crash DIR      ends the cluster in DIR at once, as a power cut would
#   pg-throwaway.sh promote DIR    makes the standby in DIR a primary
#   pg-throwaway.sh stop DIR       stops it (or both of a pair, and what its tests started in
#                                  DIR/own) and removes DIR
# TAVIX_PG_MAX_CONNECTIONS sets the clusters' max_connections (200), TAVIX_PG_FSYNC their fsync (off).
# The superuser is "sa" with a random password; initdb refuses root, so as root the cluster
# runs as the postgres user (and owns the server's key file, which it must, with mode 0600).
set -euo pipefail

action=${1:?start, start-ssl, start-standby, start-pooler, start-failover-pair, crash, promote or stop}
dir=${2:?cluster folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  local p
  for p in $(shuf -i 20000-60000 -n 100); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "no free port found" >&2; exit 1
}

# Creates the cluster in $dir/data with the superuser sa; sets $password.
init_cluster() {
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
  chmod 700 "$dir"
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  printf '%s\n' "$password" > "$dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir/pwfile"
  as_owner "$bindir/initdb" -D "$dir/data" -U sa --pwfile="$dir/pwfile" --auth-local=trust \
    --auth-host=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/pwfile"
}

# Starts the cluster on a free port of 127.0.0.1; sets $port.
# A port found free may be taken by another cluster starting at the same moment: another is tried.
start_cluster() {
  local attempt
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=${TAVIX_PG_FSYNC:-off} -c max_connections=${TAVIX_PG_MAX_CONNECTIONS:-200}" start >/dev/null; then
      return
    fi
    grep -q "could not bind\|Address already in use" "$dir/server.log" || break
  done
  cat "$dir/server.log" >&2
  exit 1
}

# openssl as the server's user, its complaints kept for the failure's report.
tls_tool() {
  as_owner openssl "$@" 2>>"$dir/openssl.log" || { cat "$dir/openssl.log" >&2; exit 1; }
}

# A CA of the cluster's own, the server's certificate for localhost signed by it, and an unrelated
# CA for the tests of a wrong one. Made as the server's user, so the key is its own.
make_certificates() {
  command -v openssl >/dev/null || { echo "openssl not found" >&2; exit 1; }
  local tls="$dir/tls"
  as_owner mkdir -p "$tls"
  tls_tool req -x509 -new -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tavix test CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.crt"
  tls_tool req -x509 -new -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tavix unrelated CA" \
    -keyout "$tls/wrong-ca.key" -out "$tls/wrong-ca.crt"
  tls_tool req -new -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$tls/server.key" -out "$tls/server.csr"
  printf 'subjectAltName=DNS:localhost\n' | as_owner tee "$tls/server.ext" >/dev/null
  tls_tool x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
    -CAcreateserial -days 2 -extfile "$tls/server.ext" -out "$tls/server.crt"
  as_owner chmod 600 "$tls/server.key" "$tls/ca.key" "$tls/wrong-ca.key"
  cat >> "$dir/data/postgresql.conf" <<CONF
ssl = on
ssl_cert_file = '$tls/server.crt'
ssl_key_file = '$tls/server.key'
CONF
}

case "$action" in
start-pooler)
  primary=${3:?primary cluster folder}
  pool_size=${4:-20}
  command -v pgbouncer >/dev/null || { echo "pgbouncer not found" >&2; exit 1; }
  # shellcheck disable=SC1091
  source "$primary/env"
  if [[ $pool_size == per-login:* ]]; then
    pool_size=${pool_size#per-login:}
    pool_limits="max_db_connections = 0"
    # Every till's login has a pool of its own there too, used at its start only: a few
    # connections in all, taken over from idle pools, keep the starts from filling the server.
    start_database="msdb = host=127.0.0.1 port=$TAVIX_TEST_PG_PORT max_db_connections=20"
  else
    pool_limits="max_db_connections = $pool_size"
    start_database=
  fi
  mkdir -p "$dir"
  chmod 700 "$dir"
  port=$(free_port)
  # The pooler's own login to the cluster, with which it reads the others' verifiers.
  printf '"%s" "%s"\n' "$TAVIX_TEST_PG_USER" "$TAVIX_TEST_PG_PASSWORD" > "$dir/userlist.txt"
  chmod 600 "$dir/userlist.txt"
  cat > "$dir/pgbouncer.ini" <<CONF
[databases]
$start_database
* = host=127.0.0.1 port=$TAVIX_TEST_PG_PORT
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
pool_mode = transaction
auth_type = scram-sha-256
auth_file = $dir/userlist.txt
auth_user = $TAVIX_TEST_PG_USER
auth_query = SELECT usename, passwd FROM pg_shadow WHERE usename = \$1
default_pool_size = $pool_size
$pool_limits
server_round_robin = 1
max_client_conn = 3000
server_idle_timeout = 30
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
CONF
  [ "$(id -u)" -eq 0 ] && chown -R postgres:postgres "$dir"
  # A thousand clients need more open files than the usual 1,024, raised in the pooler's own
  # shell: runuser's session would set the limit back.
  as_owner bash -c 'ulimit -n "$(ulimit -Hn)" 2>/dev/null; exec pgbouncer -d "$1"' pooler "$dir/pgbouncer.ini" \
    >"$dir/start.log" 2>&1 ||
    { cat "$dir/start.log" "$dir/pgbouncer.log" >&2 2>/dev/null; exit 1; }
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  cat > "$dir/env" <<ENV
export TAVIX_TEST_PGPOOL_PORT=$port
ENV
  chmod 600 "$dir/env"
  ;;
start-standby)
  primary=${3:?primary cluster folder}
  # shellcheck disable=SC1091
  source "$primary/env"
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
  chmod 700 "$dir"
  as_owner env PGPASSWORD="$TAVIX_TEST_PG_PASSWORD" "$bindir/pg_basebackup" -h 127.0.0.1 \
    -p "$TAVIX_TEST_PG_PORT" -U sa -D "$dir/data" -R -X stream -c fast >"$dir/basebackup.log" 2>&1 ||
    { cat "$dir/basebackup.log" >&2; exit 1; }
  start_cluster
  cat > "$dir/env" <<ENV
export TAVIX_TEST_PGSTANDBY_PORT=$port
ENV
  chmod 600 "$dir/env"
  ;;
start)
  init_cluster
  start_cluster
  cat > "$dir/env" <<ENV
export TAVIX_TEST_PG_HOST=127.0.0.1
export TAVIX_TEST_PG_PORT=$port
export TAVIX_TEST_PG_USER=sa
export TAVIX_TEST_PG_PASSWORD=$password
ENV
  chmod 600 "$dir/env"
  ;;
start-ssl)
  init_cluster
  make_certificates
  start_cluster
  cat > "$dir/env" <<ENV
export TAVIX_TEST_PGSSL_PORT=$port
export TAVIX_TEST_PGSSL_USER=sa
export TAVIX_TEST_PGSSL_PASSWORD=$password
export TAVIX_TEST_PGSSL_CA=$dir/tls/ca.crt
export TAVIX_TEST_PGSSL_WRONG_CA=$dir/tls/wrong-ca.crt
ENV
  chmod 600 "$dir/env"
  ;;
start-failover-pair)
  mkdir -p "$dir"
  chmod 755 "$dir" # the clusters' own folders inside are the server user's, mode 700
  bash "$0" start "$dir/primary"
  bash "$0" start-standby "$dir/standby" "$dir/primary"
  # shellcheck disable=SC1091
  source "$dir/primary/env"
  # shellcheck disable=SC1091
  source "$dir/standby/env"
  export PGPASSWORD="$TAVIX_TEST_PG_PASSWORD"
  psql -qAt -h 127.0.0.1 -p "$TAVIX_TEST_PG_PORT" -U sa -d postgres \
    -c "ALTER SYSTEM SET synchronous_standby_names = '*'" -c "SELECT pg_reload_conf()" >/dev/null
  for _ in $(seq 100); do
    state=$(psql -qAt -h 127.0.0.1 -p "$TAVIX_TEST_PG_PORT" -U sa -d postgres \
      -c "SELECT string_agg(sync_state, ',') FROM pg_stat_replication")
    [ "$state" = sync ] && break
    sleep 0.1
  done
  [ "$state" = sync ] || { echo "the standby did not become synchronous ($state)" >&2; exit 1; }
  cat > "$dir/env" <<ENV
export TAVIX_TEST_FAILOVER_DIR=$dir
export TAVIX_TEST_FAILOVER_PRIMARY_PORT=$TAVIX_TEST_PG_PORT
export TAVIX_TEST_FAILOVER_STANDBY_PORT=$TAVIX_TEST_PGSTANDBY_PORT
export TAVIX_TEST_FAILOVER_PASSWORD=$TAVIX_TEST_PG_PASSWORD
ENV
  chmod 600 "$dir/env"
  ;;
crash)
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
  ;;
promote)
  as_owner "$bindir/pg_ctl" -D "$dir/data" -w promote >/dev/null
  ;;
stop)
  # A pair's own folder also holds the clusters its tests started for themselves (own/*/*), which
  # a test cut short leaves running.
  for part in primary standby "$dir"/own/*/*; do
    part=${part#"$dir/"}
    [ -d "$dir/$part" ] && bash "$0" stop "$dir/$part"
  done
  if [ -f "$dir/pgbouncer.pid" ]; then
    kill "$(cat "$dir/pgbouncer.pid")" 2>/dev/null || true
  fi
  if [ -d "$dir/data" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|start-ssl|start-standby|start-pooler|start-failover-pair|crash|promote|stop DIR" >&2
  exit 2 ;;
esac
