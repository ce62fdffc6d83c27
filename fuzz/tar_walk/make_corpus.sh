#!/usr/bin/env bash
# Seeds for the tar walk fuzzer, made by GNU tar with 512-byte records so that each
# stays small: both formats, a partition table, the UFS header and a long name.
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
printf 'boot image bytes' > boot.img
head -c 700 /dev/zero | tr '\0' 'p' > layout.pit
printf 'ufs' > ufs_header.bin
: > empty.img
long=$(printf 'n%.0s' $(seq 1 120))
printf 'x' > "$long"
for format in ustar gnu posix; do
  tar --format=$format -b1 -cf "$out/$format.tar" boot.img layout.pit ufs_header.bin empty.img
done
tar --format=gnu -b1 -cf "$out/longname.tar" "$long" boot.img
