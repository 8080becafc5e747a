# Sourced first by the end-to-end scripts in which file modes must count. As root (CI) they
# would not: the script runs again as nobody, from a copy that nobody can read and run, and
# its exit status is the test's. Set `cli` before sourcing.
if [ "$(id -u)" = 0 ]; then
  if ! command -v setpriv >/dev/null || ! setpriv --reuid=65534 --regid=65534 --clear-groups true; then
    echo "SKIP: running as root, and setpriv cannot drop to nobody" >&2
    exit 77
  fi
  copy="$(mktemp -d "${TMPDIR:-/tmp}/treewarden-cli-nobody.XXXXXX")"
  here="$(dirname "$0")"
  cp "$0" "$here/lib.sh" "$here/unprivileged.sh" "$cli" "$copy/"
  chmod -R a+rX "$copy"
  status=0
  TMPDIR=/tmp setpriv --reuid=65534 --regid=65534 --clear-groups \
    bash "$copy/$(basename "$0")" "$copy/$(basename "$cli")" || status=$?
  rm -rf "$copy"
  exit "$status"
fi
