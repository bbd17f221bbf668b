#!/usr/bin/env bash
# The browser test starts chromium with its sandbox where the sandbox works,
# and without it, saying so in one line, as root and where user namespaces
# are blocked (a container, a chroot). Each case runs browser_test.js
# --launch, which only starts chromium and closes it, as a plain user in a
# user namespace of its own: once as it is, once with no more user
# namespaces allowed below it (max_user_namespaces of its parent is 1, its
# own). Exits with 77, which CTest takes for a skip, saying why, when
# chromium, node or the test's npm packages are missing, or when this
# machine gives no user namespaces to make the cases in.
#
#   tests/web/sandbox_test.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
for tool in chromium node unshare; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/web-test-setup installs it)"
        exit 77
    fi
done
modules="$root/build/web-test/node_modules"
if [[ ! -d $modules/puppeteer-core ]]; then
    echo "skipped: the test's npm packages are not in $modules (scripts/web-test-setup installs them)"
    exit 77
fi
export NODE_PATH="$modules${NODE_PATH:+:$NODE_PATH}"
launch=(node "$root/tests/web/browser_test.js" --launch --chromium "$(command -v chromium)")
as_user=(unshare --user --map-user=65534 --map-group=65534)
if ! "${as_user[@]}" true 2>/dev/null; then
    echo "skipped: no user namespace can be made here, so the plain user cannot be made"
    exit 77
fi

failed=0
# check NAME EXPECTED COMMAND...: COMMAND succeeds and prints EXPECTED.
check() {
    local name="$1" expected="$2"
    shift 2
    local said status=0
    said="$("$@" 2>&1)" || status=$?
    if ((status != 0)) || [[ $said != "$expected" ]]; then
        echo "sandbox_test: $name: status $status, said:" >&2
        printf '%s\n' "$said" >&2
        echo "sandbox_test: $name: expected status 0, and: $expected" >&2
        failed=1
    fi
}

off="browser test: chromium runs without its sandbox:"
check "a plain user" "" "${as_user[@]}" "${launch[@]}"
check "a plain user without user namespaces" \
    "$off it has none that works here (user namespaces are blocked, and the setuid helper of chromium-sandbox is not installed)" \
    unshare --user --map-root-user sh -c \
    'echo 1 >/proc/sys/user/max_user_namespaces && exec "$@"' sh "${as_user[@]}" "${launch[@]}"
if (($(id -u) == 0)); then
    check "root" "$off as root it starts only without one" "${launch[@]}"
fi
if ((failed == 0)); then
    echo "sandbox_test: chromium kept its sandbox where it works and said why it ran without it elsewhere"
fi
exit "$failed"
