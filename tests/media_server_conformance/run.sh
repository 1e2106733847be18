#!/bin/sh
# One case of the media server conformance test: installs LiveKit's official
# client SDK at the versions package-lock.json pins into the build folder
# (once, shared by the cases), then runs the case. Exits 77, which CTest
# counts as skipped, when node or npm is missing or the npm registry cannot
# be reached: the test then did not run, and says so.
#
#   run.sh <install folder> <case>
# with VELK_SFU or VELK_DEVSERVER (and for "client" VELK_ROOM_DRIVER) set.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
dir="$1"
case="$2"
skip() {
    echo "SKIPPED: $*; the media server conformance test did not run" >&2
    exit 77
}
command -v node >/dev/null 2>&1 || skip "node is not installed"
command -v npm >/dev/null 2>&1 || skip "npm is not installed"
mkdir -p "$dir"
(
    flock 9
    if ! cmp -s "$here/package-lock.json" "$dir/package-lock.json" || [ ! -d "$dir/node_modules/@livekit/rtc-node" ]; then
        if ! timeout 60 npm ping >/dev/null 2>&1; then
            exit 77
        fi
        cp "$here/package.json" "$here/package-lock.json" "$dir/"
        rm -rf "$dir/node_modules"
        (cd "$dir" && timeout 600 npm ci --no-audit --no-fund --loglevel=error) || exit 1
    fi
) 9>"$dir/.install.lock" || {
    code=$?
    [ "$code" -eq 77 ] && skip "the npm registry cannot be reached to install @livekit/rtc-node"
    echo "npm could not install the SDK (exit $code)" >&2
    exit 1
}
VELK_NODE_MODULES="$dir/node_modules" exec node "$here/conformance.mjs" "$case"
