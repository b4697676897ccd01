#!/usr/bin/env bash
# Installs what is missing, builds, starts a throw-away PostgreSQL and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

cluster=$(mktemp -d /tmp/tavix-pg.XXXXXX)
trap 'bash scripts/pg-throwaway.sh stop "$cluster"' EXIT
bash scripts/pg-throwaway.sh start "$cluster"
# shellcheck disable=SC1091
source "$cluster/env"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${TAVIX_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
