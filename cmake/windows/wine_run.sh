#!/usr/bin/env bash
# Runs a Windows test program under Wine: wine_run.sh WINE64 WINESERVER PREFIX SECONDS PROGRAM [ARGS...]
# The prefix is the program's own, made for the run; its server, and whatever still runs in it,
# is ended when the run ends, and the prefix removed, so nothing outlives the test.
set -u
wine=$1 wineserver=$2 prefix=$3 limite=$4
shift 4
programa=$1

if [ -z "$wine" ] || [ ! -x "$wine" ] || [ -z "$wineserver" ]; then
    echo "wine64 not found: install Debian's wine64 (scripts/packages/build.txt) to run the Windows tests"
    exit 77
fi
if [ ! -f "$programa" ]; then
    echo "$programa not built: mingw-w64 (g++-mingw-w64-x86-64-posix) is missing"
    exit 77
fi

mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko: a new prefix would otherwise ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Windows has no umask: under one, the Unix mode in which Wine keeps an access list that lets
# everyone write would lose its write bits.
umask 000

# The prefix goes too: it holds some 700 MB of system files, and a new one takes a few seconds.
encerrar() {
    "$wineserver" -k 2>/dev/null
    "$wineserver" -w 2>/dev/null
    rm -rf "$prefix"
}
trap encerrar EXIT
trap 'exit 143' TERM INT

# In the background, so a TERM from ctest ends the prefix at once instead of after the program.
timeout -k 10 "$limite" "$wine" "$@" &
wait $!
