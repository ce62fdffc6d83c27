#!/usr/bin/env bash
# Drives the bash completion of netkivo3-cli and netkivo3-results as bash would: the
# options come from the program's --help, and a file option offers folders and the
# files of its extensions only.
# Usage: check_completion.sh COMPLETION_FILE NETKIVO3_CLI [NETKIVO3_RESULTS]
set -u
source "$(realpath "$1")"
cli=$(realpath "$2")
results=${3:+$(realpath "$3")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir firmware
touch AP_x.tar.md5 BL_x.tar CP_x.TAR modem.bin image.smd pack.tgz notes.txt layout.pit NetKivo3.ini \
  results.db out.csv out.json
faults=0

# complete FUNCTION PROGRAM WORD... : the reply to completing the last word, sorted,
# on one line.
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

# expect "WORDS" "REPLY" for netkivo3-cli; expect_results the same for netkivo3-results.
expect_of() {
  local function=$1 program=$2 line=$3 reply=$4
  local -a words
  read -r -a words <<<"$line"
  [[ $line == *" " || -z $line ]] && words+=("")
  local got
  got=$(complete_words "$function" "$program" "${words[@]}")
  if [[ $got != "$reply " ]]; then
    echo "completing \"$(basename "$program") $line\": got \"$got\", expected \"$reply \""
    faults=$((faults + 1))
  fi
}
expect() { expect_of _netkivo3_cli "$cli" "$@"; }

# expect_options "WORDS" "OPTION...": completing an option prefix offers these
# options (others that the program may add beside them are fine) and only options
# with that prefix.
expect_options() {
  local line=$1 prefix=${1##* } word got
  local -a words
  read -r -a words <<<"$line"
  got=" $(complete_words _netkivo3_cli "$cli" "${words[@]}")"
  for word in $2; do
    [[ $got == *" $word "* ]] ||
      { echo "completing \"netkivo3-cli $line\": $word missing from \"$got\""; faults=$((faults + 1)); }
  done
  for word in $got; do
    [[ $word == "$prefix"* ]] ||
      { echo "completing \"netkivo3-cli $line\": $word offered"; faults=$((faults + 1)); }
  done
}
expect_results() { expect_of _netkivo3_results "$results" "$@"; }

expect_options "--a" "--ap --auto-reboot"
expect_options "--no-a" "--no-auto-reboot"
expect "--bl " "AP_x.tar.md5 BL_x.tar CP_x.TAR firmware image.smd modem.bin pack.tgz"
expect "--csc C" "CP_x.TAR"
expect "--slots 8 --ap = A" "AP_x.tar.md5"
expect "--pit " "firmware layout.pit"
expect "--ini N" "NetKivo3.ini"
expect "--slots " "1 8"
expect "--port " ""
expect "--events " "firmware out.json"
if [ -n "$results" ]; then
  expect_results "" "export list show summary"
  expect_results "--db results.db s" "show summary"
  expect_results "--db " "firmware results.db"
  expect_results "list --verdict " "FAIL INTERRUPTED PASS"
  expect_results "export --csv " "firmware out.csv out.json"
  expect_results "list --li" "--limit"
fi
echo "completion: $faults faults"
((faults == 0))
