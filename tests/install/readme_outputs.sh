#!/usr/bin/env bash
# The files that the README's commands write (the value of every --out,
# -out and --record in its ```sh blocks, standard output and names made of
# variables aside) are ignored by git, so that following the README leaves
# nothing new in the work tree. Skipped (status 77) without git or outside
# a git work tree.
#
#   readme_outputs.sh SOURCE_DIR [GIT]
set -euo pipefail

source_dir="${1:?usage: readme_outputs.sh SOURCE_DIR [GIT]}"
git="${2:-git}"
if ! command -v "$git" >/dev/null; then
    echo "readme_outputs: skipped: no git ($git)"
    exit 77
fi
if ! "$git" -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "readme_outputs: skipped: $source_dir is not a git work tree"
    exit 77
fi

outputs="$(awk '
    /^```sh[[:space:]]*$/ { in_block = 1; next }
    /^```/ { in_block = 0; next }
    in_block {
        for (i = 1; i <= NF; ++i) {
            if (($i == "--out" || $i == "-out" || $i == "--record") && i < NF) {
                print NR ": " $(i + 1)
            } else if ($i ~ /^--(out|record)=/) {
                print NR ": " substr($i, index($i, "=") + 1)
            }
        }
    }
' "$source_dir/README.md")"
[[ -n $outputs ]] || {
    echo "readme_outputs: README.md names no --out, -out or --record in its sh blocks" >&2
    exit 1
}

status=0
while IFS= read -r output; do
    line="${output%%: *}"
    file="${output#*: }"
    # A word of a quoted command (sh -c '...; ...') keeps its punctuation.
    file="${file%%[;\'\"]*}"
    file="${file#[\'\"]}"
    [[ $file == - || $file == *'$'* ]] && continue
    if ! "$git" -C "$source_dir" check-ignore -q --no-index -- "$file"; then
        echo "README.md:$line: the output $file would be a new file in the work tree: write it under build/, or ignore it" >&2
        status=1
    fi
done <<<"$outputs"
exit "$status"
