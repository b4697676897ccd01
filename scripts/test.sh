#!/usr/bin/env bash
# Installs what is missing, builds, starts a throw-away PostgreSQL and a throw-away print spooler
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

cluster=$(mktemp -d /tmp/tavix-pg.XXXXXX)
spooler=$(mktemp -d /tmp/tavix-cups.XXXXXX)
cleanup() {
  bash scripts/cups-throwaway.sh stop "$spooler"
  bash scripts/pg-throwaway.sh stop "$cluster"
}
trap cleanup EXIT
bash scripts/pg-throwaway.sh start "$cluster"
# shellcheck disable=SC1091
source "$cluster/env"
if bash scripts/cups-throwaway.sh start "$spooler"; then
  # shellcheck disable=SC1091
  source "$spooler/env"
else
  echo "The test print spooler did not start; the printer tests will skip (or fail under CI)." >&2
fi

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${TAVIX_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
