#!/usr/bin/env bash
# Kills a till that saves bills off-net N times (default 1000) at random moments and checks after
# every kill that each bill is whole or absent. CI runs the same test with 50 kills.
#   scripts/crash-test.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
QT_QPA_PLATFORM=offscreen TAVIX_CRASH_KILLS=${1:-1000} \
  "${TAVIX_BUILD_DIR:-build}/tests/reliability_tests" --gtest_filter='Reliability.PowerCutDuringSaves'
