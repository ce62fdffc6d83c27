#!/usr/bin/env bash
# Drives the bash completion of netkivo3-cli as bash would: the options come from
# the program's --help, and a file option offers folders and the files of its
# extensions only. Usage: check_completion.sh COMPLETION_FILE NETKIVO3_CLI
set -u
source "$(realpath "$1")"
cli=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir firmware
touch AP_x.tar.md5 BL_x.tar CP_x.TAR modem.bin image.smd pack.tgz notes.txt layout.pit NetKivo3.ini
faults=0

# complete WORD... : the reply to completing the last word, sorted, one line.
complete_words() {
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _netkivo3_cli
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

expect() {  # expect "WORDS" "REPLY"
  local -a words
  read -r -a words <<<"$1"
  [[ $1 == *" " || -z $1 ]] && words+=("")
  local got
  got=$(complete_words "${words[@]}")
  if [[ $got != "$2 " ]]; then
    echo "completing \"netkivo3-cli $1\": got \"$got\", expected \"$2 \""
    faults=$((faults + 1))
  fi
}

expect "--a" "--ap --auto-reboot"
expect "--no-a" "--no-auto-reboot"
expect "--bl " "AP_x.tar.md5 BL_x.tar CP_x.TAR firmware pack.tgz"
expect "--cp " "AP_x.tar.md5 BL_x.tar CP_x.TAR firmware image.smd modem.bin pack.tgz"
expect "--slots 8 --ap = A" "AP_x.tar.md5"
expect "--pit " "firmware layout.pit"
expect "--ini N" "NetKivo3.ini"
expect "--slots " "1 8"
expect "--port " ""
echo "completion: $faults faults"
((faults == 0))
