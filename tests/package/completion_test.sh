#!/usr/bin/env bash
# The bash completion of lumivesta and lumivesta-sim offers what the programs
# list in their help and accept: options, protocols, formats, the host's
# addresses. Where this host can make an empty network namespace, every word
# offered is also given to the program there (nothing can leave it), and the
# program must not call it a usage error (exit status 2).
# usage: completion_test.sh COMPLETION-FILE LUMIVESTA LUMIVESTA-SIM
set -uo pipefail
completion=$1 lumivesta=$2 simulator=$3
. "$(dirname "$0")/common.sh"
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || skip "$bash_completion is missing (Debian package bash-completion)"

# candidates PROGRAM WORD... : what bash offers for the last word after the
# program (a path: the completion may run it), one a line. The words are split
# as bash splits a line ("--protocol=x" is "--protocol" "=" "x").
candidates() {
  bash --norc --noprofile -c '
    . "$1"; . "$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="" previous=""
    for word in "$@"; do
      if [[ $word == "=" || $previous == "=" ]]; then COMP_LINE+=$word; else COMP_LINE+=${COMP_LINE:+ }$word; fi
      previous=$word
    done
    COMP_POINT=${#COMP_LINE}
    complete_function=$(complete -p "${1##*/}" | sed "s/.*-F \([^ ]*\) .*/\1/")
    $complete_function "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' complete "$bash_completion" "$completion" "$@"
}

# Quoted as the command line needs them, as the completion offers them.
quoted() {
  local word
  while IFS= read -r word; do printf '%q\n' "$word"; done
}

help=$("$lumivesta" --help)
expect_same_lines "lumivesta's options" "$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)" "$(candidates "$lumivesta" --)"
protocols=$(sed -n -e 's/^  \([0-9][0-9]*\)  \(.*\)$/\1\n\2/p' -e 's/^       --protocol \([a-z]*\)$/\1/p' <<<"$help")
[ "$(wc -l <<<"$protocols")" -ge 16 ] || fail "lumivesta --help lists fewer than eight protocols: $protocols"
expect_same_lines "lumivesta's protocols" "$(quoted <<<"$protocols")" "$(candidates "$lumivesta" --protocol '')"
expect_equal "lumivesta -p art" 'Art-Net\ DMX' "$(candidates "$lumivesta" -p art)"
expect_equal "lumivesta --protocol=dante\\ d" 'Dante\ Device' "$(candidates "$lumivesta" --protocol = 'dante\ d')"
formats=$(sed -n 's/.*--format \([a-z|]*\).*/\1/p' <<<"$help" | head -1 | tr '|' '\n')
[ -n "$formats" ] || fail "lumivesta --help names no formats after --format"
expect_same_lines "lumivesta's formats" "$formats" "$(candidates "$lumivesta" -f '')"
# The program names the addresses it takes when it is given one it does not.
refusal=$("$lumivesta" --interface 0.0.0.1 2>&1)
choices=$(sed -n 's/.*(choose from \(.*\))$/\1/p' <<<"$refusal" | sed 's/, /\n/g')
[ -n "$choices" ] || fail "lumivesta --interface 0.0.0.1 names no choices: $refusal"
expect_same_lines "lumivesta's interfaces" "$choices" "$(candidates "$lumivesta" --interface '')"

simulator_help=$("$simulator" --help)
expect_same_lines "lumivesta-sim's options" "$(grep -o -- '--[a-z][a-z-]*' <<<"$simulator_help" | sort -u)" \
  "$(candidates "$simulator" --)"
expect_same_lines "lumivesta-sim -p d" $'dante-controller\ndante-device' "$(candidates "$simulator" --protocol d)"

# In an empty network namespace: the programs take every word offered, and
# refuse one that is not (so the check can tell the two apart).
if unshare -n true 2>/dev/null; then
  isolated=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  isolated=(unshare -rn)
else
  isolated=()
  echo "no empty network namespace here: the programs are not run on the words offered"
fi
if [ ${#isolated[@]} -gt 0 ]; then
  # accepts WHAT COMMAND...: exit status 2 is a usage error.
  accepts() {
    local what=$1 output status
    shift
    output=$(timeout 20 "${isolated[@]}" "$@" 2>&1)
    status=$?
    [ $status != 2 ] || fail "$what: $* is a usage error: $output"
  }
  refuses() {
    local what=$1 status
    shift
    timeout 20 "${isolated[@]}" "$@" >/dev/null 2>&1
    status=$?
    expect_equal "$what: exit status of $*" 2 "$status"
  }
  while IFS= read -r word; do
    accepts "lumivesta protocol" "$lumivesta" --protocol "$(eval "printf '%s' $word")" --seconds 0
  done < <(candidates "$lumivesta" --protocol '')
  refuses "lumivesta protocol" "$lumivesta" --protocol "Art-Net" --seconds 0
  for word in $(candidates "$lumivesta" --format ''); do
    accepts "lumivesta format" "$lumivesta" --format "$word" --seconds 0
  done
  refuses "lumivesta format" "$lumivesta" --format xml --seconds 0
  for word in $(candidates "$simulator" --protocol ''); do
    accepts "lumivesta-sim protocol" "$simulator" --protocol "$word" --duration 0.01
  done
  refuses "lumivesta-sim protocol" "$simulator" --protocol dante --duration 0.01
  for word in $(candidates "$simulator" --layout ''); do
    accepts "lumivesta-sim layout" "$simulator" --protocol ipam --layout "$word" --duration 0.01
  done
  for word in $(candidates "$simulator" --reply-to ''); do
    accepts "lumivesta-sim reply-to" "$simulator" --protocol ndi --reply-to "$word" --duration 0.01
  done
fi
finish
