#!/usr/bin/env bash
# The compiler launcher when ccache is present. A precompiled header is hundreds of megabytes and
# holds the paths of the tree that built it, so ccache would hash it at every compile and never
# share a result between two checkouts. Instead it hashes a small ".gch.sum" beside it: the sum of
# what the header is made of (its flags without the tree's paths, and every file it includes).
set -uo pipefail

out=
src=
prev=
for arg in "$@"; do
    case "$prev" in
    -o) out=$arg ;;
    -c) src=$arg ;;
    esac
    prev=$arg
done

export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_PCH_EXTSUM=true
# A miss is hashed from the compiler's own list of includes (-MD) instead of a second run of the
# preprocessor, which made every compile into an empty cache half as long again.
export CCACHE_DEPEND=${CCACHE_DEPEND:-true}
# Paths inside the checkout are hashed relative to the build folder, so every checkout shares.
root=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# A unity batch includes its files by absolute path, so two checkouts never share its result: it is
# compiled from a copy beside it that includes them relative to itself.
case "$src" in
*/CMakeFiles/*/Unity/unity_*_c.c | */CMakeFiles/*/Unity/unity_*_cxx.cxx)
    up=$(realpath --relative-to="$(dirname "$src")" "$root")
    copy=${src%.*}.rel.${src##*.}
    sed "s|^#include \"$root/|#include \"$up/|" "$src" >"$copy.tmp.$$" || exit
    if cmp -s "$copy.tmp.$$" "$copy"; then rm -f "$copy.tmp.$$"; else mv "$copy.tmp.$$" "$copy"; fi
    args=()
    for arg in "$@"; do
        [ "$arg" = "$src" ] && arg=$copy
        args+=("$arg")
    done
    set -- "${args[@]}"
    ;;
esac

case "$out" in
*.gch) ;;
*) exec ccache "$@" ;;
esac

# The header itself is compiled here, not through ccache: a cached one would carry another
# tree's paths.
"$@" || exit
build=$(pwd)
depfile=$out.d
{
    "${@:1:1}" --version | head -n 1
    printf '%s\n' "$@" | sed -e "s|$build|<build>|g" -e "s|$root|<root>|g"
    if [ -f "$depfile" ]; then
        deps=$(sed -e 's/\\$//' -e 's/^[^:]*: *//' "$depfile" | tr ' ' '\n' | sed '/^$/d')
        # System headers as they are, in one call: a process per header is slow on a loaded machine.
        printf '%s\n' "$deps" | grep -v -e "^$build" -e "^$root" | xargs -r -d '\n' sha256sum
        # Ours may name the tree they lie in (the generated header that includes ours does).
        printf '%s\n' "$deps" | grep -e "^$build" -e "^$root" | while read -r dep; do
            printf '%s ' "$(printf '%s' "$dep" | sed -e "s|$build|<build>|g" -e "s|$root|<root>|g")"
            sed -e "s|$build|<build>|g" -e "s|$root|<root>|g" "$dep" | sha256sum
        done
    else
        echo "no depfile"
        date +%s%N
    fi
} | sha256sum >"$out.sum.tmp" && mv "$out.sum.tmp" "$out.sum"
