#!/usr/bin/env bash
# Seeds for the one-click trailer fuzzer: small one-click "executables" made by the
# packer from a 64-byte stand-in program, GNU tar packages (512-byte records), an
# md5sum-signed package, a raw binary and a partition table.
set -euo pipefail
packer=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
head -c 64 /dev/zero | tr '\0' 'e' > program
printf 'boot image bytes' > boot.img
head -c 300 /dev/zero | tr '\0' 'p' > layout.pit
printf 'modem' > modem.bin
tar --format=ustar -b1 -cf BL.tar boot.img layout.pit
tar --format=gnu -b1 -cf AP.tar boot.img
cp AP.tar AP.tar.md5 && md5sum AP.tar >> AP.tar.md5
"$packer" program -o "$out/tar-and-raw" --bl BL.tar --cp modem.bin --auto-reboot
"$packer" program -o "$out/md5-and-pit" --ap AP.tar.md5 --pit layout.pit --repartition --efs-clear
