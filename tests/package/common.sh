# Helpers of the shell tests. A test that cannot run here skips with the
# reason (exit 77, ctest's SKIP_RETURN_CODE); with CI=true that is a failure.

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $* (required because CI=true)" >&2
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}

# need PROGRAM DEBIAN-PACKAGE
need() {
  command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (Debian package $2)"
}

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# expect_same_lines WHAT EXPECTED ACTUAL: the same set of lines, in any order.
expect_same_lines() {
  local difference
  difference=$(diff <(printf '%s\n' "$2" | sort -u) <(printf '%s\n' "$3" | sort -u)) ||
    fail "$1 differ (< expected, > actual):"$'\n'"$difference"
}

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
