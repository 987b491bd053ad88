#!/usr/bin/env bash
# The manual pages: each renders without a warning from man and groff (as
# lintian reads them), names its program, and documents every option the
# program's --help lists.
# usage: manual_pages_test.sh DOCS-DIR LUMIVESTA LUMIVESTA-SIM
set -uo pipefail
docs=$1 lumivesta=$2 simulator=$3
. "$(dirname "$0")/common.sh"
need man man-db

for program in multi-lumivesta lumivesta lumivesta-sim; do
  page=$docs/$program.1
  [ -f "$page" ] || { fail "no manual page $page"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings:"$'\n'"$warnings"
  title=$(head -1 "$page" | cut -d' ' -f2-3)
  expect_equal "$page title" "${program^^} 1" "$title"
  [[ $(sed -n '/^\.SH NAME/{n;p;q}' "$page") == "$program \\- "* ]] || fail "$page: NAME does not start with '$program \\-'"
done

# Options as --help lists them, against the pages' \-\-option.
for program in "$lumivesta" "$simulator"; do
  page=$docs/${program##*/}.1
  options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
  [ -n "$options" ] || fail "${program##*/} --help lists no option"
  for option in $options; do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$page does not document $option"
  done
done
finish
