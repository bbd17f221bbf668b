#!/usr/bin/env bash
# Runs the command blocks of README.md that are marked as tested, exactly as
# written, the way a new user pastes them: each block in a fresh bash with
# `set -euo pipefail`, at the root of a scratch copy of the source tree, one
# after the other in the order of the README, with HOME a scratch directory
# and nothing in the environment that leads to a build of ours.
#
#   readme_commands.sh SOURCE_DIR BUILD_DIR WORK_DIR EXPECTED_PIXELS
#
# The convention in README.md: the line
#
#   <!-- tested: NAME -->
#
# right before a ```sh fence marks the block. Every block must succeed; some
# names are checked further, and these must be there:
#
#   install     builds and installs into ~/.local (the first marked block)
#   consumer    its standard output ends with EXPECTED_PIXELS
#   pkg-config  the same
#   render      its standard output lists every effect
#   custom-renderer   it writes build/custom-renderer/custom-renderer.png
#   own-effect  its standard output ends with tests/install/own_effect_expected.txt
#               and it writes build/own-effect/own-effect.png, docs/own-effect.png
#               byte for byte
#   own-effect-plugin  emberfx-render lists the example's effects after the
#               six, and its build/own-effect/from-plugin.png is the program's
#               picture byte for byte
#
# A block of another name only has to succeed. The blocks run without apt-get:
# apt-get, apt and sudo are stubs that fail, so a block that would install a
# package fails here (scripts/setup is a no-op when the packages are there).
# make (and gmake) is a failing stub too: a fresh Debian 12 has none, so a block that
# leaves out `-G Ninja` must fail here as it fails there.
#
# This machine has every package, so a short list in the install block would
# pass unnoticed; so after the blocks, every file that the CMake trees they
# built took from the system, and every program they ran by name, must
# belong to a package that the list given to scripts/setup in the install
# block brings (check_packages.py says how that is found).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "${1:?usage: readme_commands.sh SOURCE_DIR BUILD_DIR WORK_DIR EXPECTED_PIXELS }" && pwd)"
build_dir="$(cd "$2" && pwd)"
work_dir="$3"
expected="$4"
shift 4

fail() {
    echo "readme_commands: $*" >&2
    exit 1
}

rm -rf "$work_dir"
mkdir -p "$work_dir"
work_dir="$(cd "$work_dir" && pwd)"
copy="$work_dir/src"
home="$work_dir/home"
blocks="$work_dir/blocks"
stubs="$work_dir/stubs"
mkdir -p "$copy" "$home" "$blocks" "$stubs"

# ---- the marked blocks -----------------------------------------------------

# Writes each marked block to blocks/NN-NAME.sh and prints its name; a marker
# that is not followed by a ```sh fence, or a fence left open, is an error.
awk -v dir="$blocks" '
    function bad(text) { print "README.md:" NR ": " text > "/dev/stderr"; failed = 1; exit 1 }
    in_block && /^```[[:space:]]*$/ { in_block = 0; close(file); next }
    in_block { print > file; next }
    pending != "" {
        if ($0 !~ /^```sh[[:space:]]*$/) bad("the block marked \"" pending "\" does not follow its marker as a ```sh fence")
        file = sprintf("%s/%02d-%s.sh", dir, ++count, pending)
        printf "" > file
        print pending
        pending = ""
        in_block = 1
        next
    }
    /^<!-- tested: [A-Za-z0-9_-]+ -->[[:space:]]*$/ {
        pending = $3
        next
    }
    END {
        if (failed) exit 1
        if (pending != "") bad("the marker \"" pending "\" ends the file")
        if (in_block) bad("the last tested block is not closed")
    }
' "$source_dir/README.md" >"$work_dir/names" || fail "README.md: the tested blocks cannot be read"

mapfile -t names <"$work_dir/names"
for required in install consumer pkg-config render custom-renderer own-effect own-effect-plugin; do
    found=0
    for name in "${names[@]}"; do
        [[ $name == "$required" ]] && found=1
    done
    ((found)) || fail "README.md has no block marked <!-- tested: $required -->"
done
[[ ${names[0]} == install ]] || fail "the first tested block of README.md is \"${names[0]}\", not \"install\""

# The package list the install block sets up, scripts/setup's own without one.
package_list="$(awk '$1 == "scripts/setup" { print ($2 == "" ? "scripts/packages.txt" : $2); exit }' "$blocks"/01-install.sh)"
[[ -n $package_list ]] || fail "the install block of README.md installs no packages with scripts/setup"

# ---- the scratch tree and the environment ----------------------------------

# The files of the tree as they would be committed (tracked and new ones, not
# the ignored), or without git everything but .git and the build trees.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
        (cd "$source_dir" && while IFS= read -r -d '' file; do
            [[ -e $file || -L $file ]] && printf '%s\0' "$file"
        done) |
        tar -C "$source_dir" --null -T - -cf - | tar -C "$copy" -xf -
else
    tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude="./${build_dir#"$source_dir"/}" -cf - . |
        tar -C "$copy" -xf -
fi

# stub NAME MESSAGE: a NAME on PATH that prints MESSAGE and fails.
stub() {
    printf '#!/bin/sh\necho "readme_commands: a block ran %s: %s" >&2\nexit 1\n' "$1" "$2" >"$stubs/$1"
    chmod +x "$stubs/$1"
}
for tool in apt-get apt sudo; do
    stub "$tool" "install scripts/packages.txt before the test (scripts/setup)"
done
for tool in make gmake; do
    stub "$tool" "a fresh Debian 12 has no make; give CMake -G Ninja"
done

# PATH without the entries that lead to our builds, to an earlier install in
# the real home or to the current directory; the library's and CMake's search
# variables are not set at all, as in a fresh login.
path="$stubs"
IFS=: read -ra entries <<<"$PATH"
for entry in "${entries[@]}"; do
    case "$entry" in
    "" | . | "$source_dir" | "$source_dir"/* | "$build_dir" | "$build_dir"/* | "$HOME"/.local | "$HOME"/.local/*) ;;
    *) path="$path:$entry" ;;
    esac
done
user="$(id -un)"
clean_env=(env -i "HOME=$home" "PATH=$path" "USER=$user" "LOGNAME=$user" "SHELL=/bin/bash")
[[ -n ${TMPDIR:-} ]] && clean_env+=("TMPDIR=$TMPDIR")

# ---- running them ----------------------------------------------------------

# programs_of ERR: the programs that the commands traced in ERR ran by name,
# as the block's PATH finds them (builtins and the project's own programs,
# run by a path, give nothing outside the scratch tree).
programs_of() {
    sed -n -E 's/^\++ ([^ ]+).*/\1/p' "$1" | sort -u | while IFS= read -r word; do
        [[ $word == */* || $word == *=* ]] && continue
        "${clean_env[@]}" bash --noprofile --norc -c 'command -v -- "$1"' _ "$word" || true
    done | grep '^/' || true
}
programs="$work_dir/programs"
: >"$programs"

# ends_with FILE EXPECTED: FILE's last bytes are EXPECTED's.
ends_with() {
    local size
    size="$(wc -c <"$2")"
    tail -c "$size" "$1" | cmp -s - "$2"
}

# report WHAT: the block failed; shows it with the end of what it printed.
report() {
    echo "readme_commands: the block \"$name\" of README.md $1" >&2
    echo "--- the block" >&2
    cat "$block" >&2
    echo "--- its standard output (the end)" >&2
    tail -n 40 "$out" >&2
    echo "--- its standard error, with the commands it ran (the end)" >&2
    tail -n 60 "$err" >&2
    exit 1
}

for block in "$blocks"/*.sh; do
    name="$(basename "$block" .sh)"
    name="${name#*-}"
    out="$work_dir/$(basename "$block" .sh).out"
    err="$work_dir/$(basename "$block" .sh).err"
    start=$SECONDS
    status=0
    (cd "$copy" && "${clean_env[@]}" bash --noprofile --norc -x -euo pipefail "$block") >"$out" 2>"$err" || status=$?
    ((status == 0)) || report "failed with status $status"
    case "$name" in
    consumer | pkg-config)
        ends_with "$out" "$expected" || report "did not end with the pixels of $expected"
        ;;
    render)
        for effect in example fire sparks swarm rain firework; do
            grep -qx "$effect" "$out" || report "did not list the effect $effect"
        done
        ;;
    custom-renderer)
        [[ -s $copy/build/custom-renderer/custom-renderer.png ]] || report "wrote no build/custom-renderer/custom-renderer.png"
        ;;
    own-effect)
        ends_with "$out" "$copy/tests/install/own_effect_expected.txt" ||
            report "did not end with the line of tests/install/own_effect_expected.txt"
        cmp -s "$copy/build/own-effect/own-effect.png" "$copy/docs/own-effect.png" ||
            report "wrote a build/own-effect/own-effect.png that is not docs/own-effect.png"
        ;;
    own-effect-plugin)
        listed="$(grep -x -E '[a-z]+' "$out" | tr '\n' ' ')"
        [[ $listed == "example fire sparks swarm rain firework fountain explosion comet wisp " ]] ||
            report "did not list the six effects and then fountain, explosion, comet and wisp"
        cmp -s "$copy/build/own-effect/from-plugin.png" "$copy/build/own-effect/own-effect.png" ||
            report "drew a build/own-effect/from-plugin.png that is not the program's own-effect.png"
        ;;
    esac
    programs_of "$err" >>"$programs"
    echo "readme_commands: $name passed in $((SECONDS - start)) s"
done

# ---- the package list ------------------------------------------------------

trees=()
for cache in "$copy"/build/*/CMakeCache.txt; do
    [[ -f $cache ]] && trees+=(--build "$(dirname "$cache")")
done
((${#trees[@]} > 0)) || fail "the blocks of README.md configured no CMake tree under build/"
status=0
python3 "$here/check_packages.py" covers "$copy/$package_list" --ours "$work_dir" "${trees[@]}" --programs "$programs" ||
    status=$?
case $status in
0) echo "readme_commands: $package_list brings every package the blocks used" ;;
77) echo "readme_commands: the package list was not checked (no dpkg here)" ;;
*) fail "$package_list, the install block's list, is short (above)" ;;
esac
