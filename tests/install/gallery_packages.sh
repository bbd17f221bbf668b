#!/usr/bin/env bash
# scripts/make-gallery builds emberfx-render alone and draws with it; the
# packages it installs (scripts/gallery-packages.txt) must bring every file
# that build took from the system (check_packages.py says how that is
# found). The build is the script's own, into WORK_DIR, drawing one effect.
#
#   gallery_packages.sh SOURCE_DIR WORK_DIR
set -euo pipefail

source_dir="$(cd "${1:?usage: gallery_packages.sh SOURCE_DIR WORK_DIR}" && pwd)"
work_dir="${2:?usage: gallery_packages.sh SOURCE_DIR WORK_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

rm -rf "$work_dir"
mkdir -p "$work_dir"
"$source_dir/scripts/make-gallery" --build "$work_dir/build" --out-dir "$work_dir/gallery" fire
for picture in fire.png fire.gif; do
    cmp "$work_dir/gallery/$picture" "$source_dir/docs/gallery/$picture"
done
python3 "$here/check_packages.py" covers "$source_dir/scripts/gallery-packages.txt" \
    --ours "$source_dir" --build "$work_dir/build"
