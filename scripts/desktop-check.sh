#!/usr/bin/env bash
# Plays one cashier's shift on a virtual X display (1280x800) with key presses only, as a cashier
# at the till does, and keeps screenshots of it:
#   fresh demonstration terminal folder, off-net start, login 001/123, take-over with 500 in the
#   drawer, sale screen, three goods scanned (2.00 + 56.00 + 3.00), gathering with 100 handed over,
#   back to the menu, hand-over, login again, exit.
# Then it reads the local database: one bill of 61 with change 39 and three lines, booked on a shift
# that is handed over with 561 in the drawer.
#
#   scripts/desktop-check.sh [SCREENSHOT_DIR]      (default /tmp/desktop-check)
#
# SCREENSHOT_DIR receives main-menu.png, sale-screen.png, payment.png, sale-paid.png, hand-over.png,
# failure.png when a step fails, and the terminal's and the X server's output. Each wait gives up
# after DESKTOP_CHECK_TIMEOUT seconds (default 30). The terminal folder is removed after a passing
# run and kept (its path is printed) after a failing one.
set -euo pipefail
cd "$(dirname "$0")/.."

shots=${1:-/tmp/desktop-check}
timeout=${DESKTOP_CHECK_TIMEOUT:-30}
build_dir=${TAVIX_BUILD_DIR:-build}
app_title='Tavix  Business Pos System'

# Packages -------------------------------------------------------------------------------------

bash scripts/install-deps.sh xdotool imagemagick qt6-qpa-plugins

# Build ----------------------------------------------------------------------------------------

mkdir -p "$shots"
rm -f "$shots"/*.png "$shots"/*.log
echo "Building (log: $shots/build.log)"
if ! bash scripts/build.sh >"$shots/build.log" 2>&1; then
  tail -n 40 "$shots/build.log" >&2
  echo "desktop-check: FAILED: the build failed (see $shots/build.log)" >&2
  exit 1
fi

# Helpers --------------------------------------------------------------------------------------

work=$(mktemp -d /tmp/desktop-check-run.XXXXXX)
home=$work/terminal
xvfb_pid=
terminal_pid=
window=
passed=0

stop_pid() { # stops one process this script started, politely first
  local pid=$1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_pid "$terminal_pid"
  stop_pid "$xvfb_pid"
  if [ "$passed" = 1 ]; then
    rm -rf "$work"
  else
    echo "desktop-check: the terminal folder is kept in $home" >&2
  fi
}
trap cleanup EXIT

screenshot() { # $1 name without .png
  import -display "$DISPLAY" -window root "$shots/$1.png" || fail "the screenshot $1.png could not be taken"
}

fail() {
  trap - ERR
  echo "desktop-check: FAILED: $*" >&2
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    import -display "$DISPLAY" -window root "$shots/failure.png" 2>/dev/null &&
      echo "desktop-check: the screen at that moment: $shots/failure.png" >&2
    echo "desktop-check: windows on the screen:" >&2
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
      echo "  $id '$(xdotool getwindowname "$id" 2>/dev/null)'" >&2
    done
  fi
  if [ -s "$shots/terminal.log" ]; then
    echo "desktop-check: last lines of the terminal's output:" >&2
    tail -n 20 "$shots/terminal.log" >&2
  fi
  exit 1
}
trap 'fail "command failed at line $LINENO: $BASH_COMMAND"' ERR

terminal_alive() {
  [ -n "$terminal_pid" ] && kill -0 "$terminal_pid" 2>/dev/null
}

# Sets $window to a visible window of the terminal whose title matches the extended regular
# expression $2; $1 says what is awaited, for the message when it does not come. The title matched is
# the window's own caption (WM_NAME); a message box without a caption has an empty one.
wait_window() {
  local what=$1 pattern=$2 deadline=$((SECONDS + timeout)) id
  while ((SECONDS < deadline)); do
    terminal_alive || fail "the terminal ended while waiting for the $what"
    id=$(timeout 2 xdotool search --sync --all --onlyvisible --pid "$terminal_pid" --name "$pattern" 2>/dev/null |
      head -n 1) || true
    if [ -n "$id" ]; then
      window=$id
      return 0
    fi
    sleep 0.1
  done
  fail "no $what within ${timeout}s (caption matching '$pattern')"
}

visible_windows() { # of the terminal
  xdotool search --all --onlyvisible --pid "$terminal_pid" --name '' 2>/dev/null | tr '\n' ' ' || true
}

wait_gone() { # $1 what, $2 window id
  local deadline=$((SECONDS + timeout))
  while ((SECONDS < deadline)); do
    [[ " $(visible_windows) " == *" $2 "* ]] || return 0
    sleep 0.2
  done
  fail "the $1 is still open after ${timeout}s"
}

# Waits until a window of the program holds the keyboard focus, and gives it the focus by hand when
# the program does not within two seconds. The bare X server has no window manager: when a dialog
# closes the X focus falls back to the root window, and nothing hands it back to the window below,
# so going back to a window ($3 empty) needs the hand silently. A window that has just been shown
# ($3 "shown") is expected to take the focus itself, and when it does not that is reported.
focus() { # $1 what, $2 window id, [$3 shown]
  local deadline=$((SECONDS + timeout)) settle=$((SECONDS + 2)) told=0
  while ((SECONDS < deadline)); do
    if [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$2" ]; then
      sleep 0.3
      return 0
    fi
    if ((SECONDS >= settle)); then
      if [ "${3:-}" = shown ] && ((!told)); then
        echo "note: the $1 was shown without taking the keyboard focus; it is given by hand" >&2
        told=1
      fi
      xdotool windowfocus "$2" 2>/dev/null || true
    fi
    sleep 0.2
  done
  fail "the $1 does not take the keyboard focus"
}

# Waits for a window just shown and gives it the focus; its id is left in $window.
await() { # $1 what, $2 caption pattern
  wait_window "$@"
  focus "$1" "$window" shown
}

key() {
  xdotool key --delay 120 "$@" || fail "xdotool could not press $*"
  sleep 0.3
}

type_text() {
  xdotool type --delay 80 "$1" || fail "xdotool could not type $1"
  sleep 0.2
}

# A message box where none should be: a caption "Hint!", "Hint", "Error!" or "Error", or none.
no_message_box() { # $1 the step just done
  local id
  sleep 0.5
  id=$(xdotool search --all --onlyvisible --pid "$terminal_pid" --name '^((Hint|Error)!?)?$' 2>/dev/null |
    head -n 1) || true
  [ -z "$id" ] || fail "after $1 the terminal shows a message box '$(xdotool getwindowname "$id")'"
}

step() { echo "== $*"; }

# The login dialog found by await: cashier 001, password 123.
log_in_as_001() {
  local login=$window
  type_text 001
  key Return
  type_text 123
  key Return
  wait_gone "login dialog" "$login"
}

# Terminal folder, X server, terminal ----------------------------------------------------------

step "demonstration terminal folder $home"
"$build_dir/tools/tavixpos-admin" init-local --home "$home" --demo >"$shots/admin.log" 2>&1 ||
  fail "init-local failed: $(tail -n 5 "$shots/admin.log")"
db=$home/SysFile/Tavix.db
[ -f "$db" ] || fail "init-local made no $db"

step "virtual X display 1280x800x24"
Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$work/display" >"$shots/xvfb.log" 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + timeout))
until [ -s "$work/display" ]; do
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(tail -n 5 "$shots/xvfb.log")"
  ((SECONDS < deadline)) || fail "Xvfb gave no display number within ${timeout}s"
  sleep 0.1
done
DISPLAY=:$(tr -dc '0-9' <"$work/display")
export DISPLAY
echo "display $DISPLAY"

step "terminal"
TAVIX_HOME="$home" QT_QPA_PLATFORM=xcb "$build_dir/src/tavixpos" >"$shots/terminal.log" 2>&1 &
terminal_pid=$!

# The cashier's shift --------------------------------------------------------------------------

step "work mode: Off-net sale [F5]"
await "work mode question" '^Work mode options$'
key F5

step "login 001 / 123"
await "login dialog" '^Login$'
log_in_as_001

step "main menu"
await "main menu" "^$app_title\$"
menu=$window
no_message_box "the login"
screenshot main-menu

step "take over the shift [F2] with 500 in the drawer"
key F2
await "drawer amount dialog" '^Input amount in cash drawer$'
drawer=$window
key ctrl+a
type_text 500
key Return
wait_gone "drawer amount dialog" "$drawer"
await "take-over finished hint" '^Hint!$'
key Return

step "sale screen [F6]"
focus "main menu" "$menu"
key F6
await "sale screen" '^前台销售$'
sale=$window
no_message_box "opening the sale screen"

for code in 6901234567892 6901234567946 6901234567977; do
  step "scan $code"
  type_text "$code"
  key Return
  no_message_box "scanning $code"
done
sleep 0.5
screenshot sale-screen

step "gathering [F12], 100 handed over"
key F12
await "gathering dialog" '^Gathering$'
pay=$window
type_text 100
sleep 0.5
screenshot payment
key Return # to OK
key Return # OK: saves
wait_gone "gathering dialog" "$pay"
no_message_box "saving the bill"
focus "sale screen" "$sale"
screenshot sale-paid

step "leave the sale screen [Esc], answer Yes"
key Escape
await "exit question of the sale screen" '^$'
key y # the Yes/No boxes take Y for Yes; Yes is also their default button, so Return would do too
wait_gone "sale screen" "$sale"

step "hand over the shift [F7]"
focus "main menu" "$menu"
key F7
await "hand-over question" '^Hint$'
key y
await "hand-over screen" '^Hand over mesage$'
over=$window
no_message_box "closing the shift"
screenshot hand-over
key Escape
wait_gone "hand-over screen" "$over"

step "login after the hand-over 001 / 123"
await "login dialog after the hand-over" '^Login$'
log_in_as_001

step "exit [F9], answer Yes"
await "main menu after the new login" "^$app_title\$"
menu=$window
key F9
await "exit question" '^$'
key y
deadline=$((SECONDS + timeout))
while terminal_alive; do
  ((SECONDS < deadline)) || fail "the terminal is still running ${timeout}s after the exit was confirmed"
  sleep 0.2
done
status=0
wait "$terminal_pid" || status=$?
terminal_pid=
[ "$status" = 0 ] || fail "the terminal ended with status $status"

# The database ---------------------------------------------------------------------------------

step "bill and shift in $db"
query() { sqlite3 -batch -noheader -separator ' ' "$db" "$1"; }
expect() { # $1 what, $2 SQL, $3 the expected output
  local got
  got=$(query "$2") || fail "$1: the query failed"
  [ "$got" = "$3" ] || fail "$1: expected '$3', found '$got'"
  echo "ok: $1 = $3"
}
expect "bills saved" "SELECT COUNT(*) FROM QTSaleOrder" "1"
expect "bill amount, amount due, cash, change" \
  "SELECT printf('%.2f %.2f %.2f %.2f', Amount, RealAmount, CashAmount, BackAmount) FROM QTSaleOrder" \
  "61.00 61.00 61.00 39.00"
expect "bill lines" \
  "SELECT COUNT(*) FROM QTSaleOrderDetail d JOIN QTSaleOrder o ON o.OrderNo = d.OrderNo" "3"
expect "line amounts" \
  "SELECT group_concat(a, ' ') FROM (SELECT printf('%.2f', Amount) AS a FROM QTSaleOrderDetail ORDER BY SerialNo)" \
  "2.00 56.00 3.00"
expect "shift records" "SELECT COUNT(*) FROM QTOnOverOrder" "1"
expect "bill booked on the shift" \
  "SELECT COUNT(*) FROM QTSaleOrder o JOIN QTOnOverOrder s ON s.OrderNo = o.OnOverOrderNo" "1"
expect "shift handed over (OverFlag, OverTime set)" \
  "SELECT OverFlag, OverTime IS NOT NULL FROM QTOnOverOrder" "1 1"
expect "shift figures (drawer at take-over, sales, cash, drawer at hand-over)" \
  "SELECT printf('%.2f %.2f %.2f %.2f', OnBoxAmount, SaleAmount, CashAmount, OverAmount) FROM QTOnOverOrder" \
  "500.00 61.00 61.00 561.00"

passed=1
echo "desktop-check: passed; screenshots in $shots"
