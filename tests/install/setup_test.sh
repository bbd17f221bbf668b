#!/usr/bin/env bash
# scripts/setup with a package missing, on a PATH where apt-get (and sudo,
# where there is one) are stubs that log their arguments:
#
#   - a user who is not root, without sudo: refused with a message that says
#     what it takes, before apt-get, status 1;
#   - a user who is not root, with sudo: apt-get through sudo;
#   - root (when the test runs as root): apt-get itself, without sudo.
#
# As root, the first two run as the user nobody (setpriv); where that is not
# possible the test is skipped (status 77).
#
#   setup_test.sh SETUP_SCRIPT
set -euo pipefail

setup="${1:?usage: setup_test.sh SETUP_SCRIPT}"

failures=0
fail() {
    echo "setup_test: $*" >&2
    failures=$((failures + 1))
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
cp "$setup" "$tmp/setup"
chmod 755 "$tmp/setup"
printf '# a list\nemberfx-no-such-package\n' >"$tmp/list.txt"
mkdir -m 777 "$tmp/log"

# bin: everything of /usr/bin but sudo and apt; apt-get a stub that logs.
# with-sudo: bin and a sudo stub that logs and runs its command.
mkdir "$tmp/bin" "$tmp/with-sudo"
ln -s /usr/bin/* "$tmp/bin/"
rm -f "$tmp/bin/sudo" "$tmp/bin/apt" "$tmp/bin/apt-get"
printf '#!/bin/sh\necho "apt-get $*" >>%s/log/calls\n' "$tmp" >"$tmp/bin/apt-get"
printf '#!/bin/sh\necho "sudo $*" >>%s/log/calls\nexec "$@"\n' "$tmp" >"$tmp/with-sudo/sudo"
chmod 755 "$tmp/bin/apt-get" "$tmp/with-sudo/sudo"

# as_user PATH: runs the set-up as a user who is not root, in a bare
# environment with PATH; its standard error in log/err, its status in
# `status`.
as_user() {
    local run=(env -i "PATH=$1" "HOME=$tmp" "$tmp/setup" "$tmp/list.txt")
    if (($(id -u) == 0)); then
        run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
    fi
    : >"$tmp/log/calls"
    chmod 666 "$tmp/log/calls"
    status=0
    "${run[@]}" 2>"$tmp/log/err" || status=$?
}

if (($(id -u) == 0)); then
    if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1 || ! getent group nogroup >/dev/null ||
        ! setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
        echo "setup_test: skipped: running as root, and cannot run a command as the user nobody with setpriv"
        exit 77
    fi
fi

# Not root, no sudo.
as_user "$tmp/bin"
expected="setup: cannot install emberfx-no-such-package: this user is not root, and sudo is not installed; run this as root, or install sudo and run it as a user who may use it"
((status == 1)) || fail "without sudo: status $status, not 1"
[[ "$(cat "$tmp/log/err")" == "$expected" ]] || fail "without sudo, it said:
$(cat "$tmp/log/err")
instead of
$expected"
[[ ! -s $tmp/log/calls ]] || fail "without sudo, it ran: $(cat "$tmp/log/calls")"

# Not root, with sudo.
as_user "$tmp/with-sudo:$tmp/bin"
((status == 0)) || fail "with sudo: status $status, not 0; it said: $(cat "$tmp/log/err")"
expected_calls="sudo apt-get update -q
apt-get update -q
sudo apt-get install -y -q --no-install-recommends emberfx-no-such-package
apt-get install -y -q --no-install-recommends emberfx-no-such-package"
[[ "$(cat "$tmp/log/calls")" == "$expected_calls" ]] || fail "with sudo, it ran:
$(cat "$tmp/log/calls")"

# Root, no sudo.
if (($(id -u) == 0)); then
    : >"$tmp/log/calls"
    status=0
    env -i "PATH=$tmp/bin" "HOME=$tmp" "$tmp/setup" "$tmp/list.txt" 2>"$tmp/log/err" || status=$?
    ((status == 0)) || fail "as root: status $status, not 0; it said: $(cat "$tmp/log/err")"
    expected_calls="apt-get update -q
apt-get install -y -q --no-install-recommends emberfx-no-such-package"
    [[ "$(cat "$tmp/log/calls")" == "$expected_calls" ]] || fail "as root, it ran:
$(cat "$tmp/log/calls")"
else
    echo "setup_test: not root, so the set-up as root was not tried"
fi

((failures == 0)) || exit 1
echo "setup_test: passed"
