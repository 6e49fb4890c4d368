#!/usr/bin/env bash
# bin-copy-finds-its-libraries.sh BIN_DIR FILE...: a copy of some of the build's programs and
# shared libraries, made elsewhere, loads the libraries of its own folder, not those of the build
# tree: a player's copy of bin/ must start after the build tree is moved or gone. Each file of
# the copy is resolved by the dynamic loader (ldd, nothing is run), and every library that the
# copy holds must be found in the copy.
set -u
bin=${1:?usage: $0 BIN_DIR FILE...}
shift
[[ $# -gt 0 ]] || { echo "usage: $0 BIN_DIR FILE..." >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
copy=$tmp/copied-bin
mkdir "$copy"
for file in "$@"; do
    [[ -f $bin/$file ]] || { echo "bin-copy: $bin/$file is missing" >&2; exit 1; }
    cp "$bin/$file" "$copy"/
done

status=0
for file in "$copy"/*; do
    resolved=$(env -u LD_LIBRARY_PATH ldd "$file" 2>&1) || {
        echo "bin-copy: ldd $(basename "$file") failed: $resolved" >&2
        status=1
        continue
    }
    while read -r name arrow path _; do
        [[ $arrow == "=>" ]] || continue
        if [[ $path == "not" ]]; then
            echo "bin-copy: $(basename "$file") finds no $name" >&2
            status=1
        elif [[ -e $copy/$name && $path != "$copy/$name" ]]; then
            echo "bin-copy: $(basename "$file") loads $name from $path, not from its own folder" >&2
            status=1
        fi
    done <<<"$resolved"
done
[[ $status -eq 0 ]] && echo "bin-copy: $(ls "$copy" | wc -l) files of the copy load their libraries from the copy"
exit $status
