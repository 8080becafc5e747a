# Shared by the end-to-end scripts of treewarden-cli: a private work folder removed at the
# end, settings and data kept inside it, each run's output kept for the dump on failure.
# Source it after setting `cli` (the program under test).
set -euo pipefail
umask 022

work="$(mktemp -d "${TMPDIR:-/tmp}/treewarden-cli-test.XXXXXX")"
background=()
cleanup() {
  local pid
  for pid in "${background[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  chmod -R u+rwx "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Nothing of the user's own: settings, data folder and keyring all private to this test.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
export DBUS_SESSION_BUS_ADDRESS="disabled:"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Treewarden" "$work/data"
data="$work/data"
config="$XDG_CONFIG_HOME/Treewarden/Treewarden.ini"

last=""  # the name of the last run, whose output the failure dump shows first
fail() {
  echo "FAIL: $*" >&2
  local file
  for file in "$work/$last.out" "$work/$last.err" "$data/TWFilesSnapshot.txt" "$data/TWReport.txt"; do
    [ -n "$last" ] && [ -e "$file" ] && { echo "--- ${file#"$work"/}" >&2; cat -A "$file" >&2; }
  done
  exit 1
}
step() { echo "-- $*"; }

# run NAME ARGS...: runs the program with its output in NAME.out and NAME.err, its exit
# status in $status. Never with a terminal: standard input is /dev/null.
run() {
  last="$1"; shift
  status=0
  "$cli" "$@" </dev/null >"$work/$last.out" 2>"$work/$last.err" || status=$?
}
err() { cat "$work/$last.err"; }

# run_in FOLDER NAME ARGS...: the same, started in FOLDER.
run_in() {
  local folder="$1"; shift
  last="$1"; shift
  status=0
  (cd "$folder" && exec "$cli" "$@" </dev/null >"$work/$last.out" 2>"$work/$last.err") || status=$?
}
expect_status() {
  [ "$status" = "$1" ] || fail "$last: exit status $status, not $1"
}
expect_err() {  # expect_err TEXT: standard error holds this text
  grep -qF -- "$1" "$work/$last.err" || fail "$last: standard error does not say: $1"
}
expect_no_output() {
  [ ! -s "$work/$last.out" ] || fail "$last: printed something"
}

# wait_for SECONDS COMMAND...: polls every tenth of a second.
wait_for() {
  local tenths=$(($1 * 10)); shift
  local i
  for ((i = 0; i < tenths; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The lines of a file without their CR LF ends, timestamps as @.
stamp='[0-3][0-9]/[01][0-9]/2[0-9]{3} [0-2][0-9]:[0-5][0-9]'
lines() { tr -d '\r' <"$1" | sed -E "s#$stamp#@#g"; }

# make_tree FOLDER FILE...: the files, each holding its own path.
make_tree() {
  local folder="$1" file; shift
  for file in "$@"; do
    mkdir -p "$folder/$(dirname "$file")"
    echo "$file" >"$folder/$file"
  done
}
