#!/usr/bin/env bash
# Installs what is missing, builds, and starts the terminal on a demonstration folder.
#   scripts/run.sh            off-net: demo/ with the local SQLite database (made on first use)
#   scripts/run.sh --linked   linked-net: a throw-away PostgreSQL with the "Demo" account book,
#                             folder demo-linked/; answer "Linked-Net Sale[F4]" at the start
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
build_dir=${TAVIX_BUILD_DIR:-build}
admin="$build_dir/tools/tavixpos-admin"

if [ "${1:-}" = "--linked" ]; then
  home=${TAVIX_HOME:-$PWD/demo-linked}
  [ -f "$home/SysFile/Tavix.db" ] || "$admin" init-local --home "$home" --demo
  cluster=$(mktemp -d /tmp/tavix-pg.XXXXXX)
  trap 'bash scripts/pg-throwaway.sh stop "$cluster"' EXIT
  bash scripts/pg-throwaway.sh start "$cluster"
  # shellcheck disable=SC1091
  source "$cluster/env"
  conninfo="host=$TAVIX_TEST_PG_HOST port=$TAVIX_TEST_PG_PORT user=$TAVIX_TEST_PG_USER password=$TAVIX_TEST_PG_PASSWORD"
  "$admin" init-server --pg "$conninfo" --book Demo --pos --demo
  "$admin" set-server --home "$home" --pg "$conninfo"
  TAVIX_HOME="$home" "$build_dir/src/tavixpos"
else
  home=${TAVIX_HOME:-$PWD/demo}
  [ -f "$home/SysFile/Tavix.db" ] || "$admin" init-local --home "$home" --demo
  exec env TAVIX_HOME="$home" "$build_dir/src/tavixpos"
fi
