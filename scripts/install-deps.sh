#!/bin/sh
# Installs every Debian package the build, the program and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -eu

PACKAGES="
cmake ninja-build ccache clang libclang-rt-dev g++ mold lld lld-16 pkg-config python3
qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-image-formats-plugins qt6-multimedia-dev
qt6-pdf-dev
libx11-dev pulseaudio
librlottie-dev
libmpv-dev ffmpeg libtag1-dev libavif-dev libjpeg62-turbo-dev
libqt6sql6-sqlite
qcoro-qt6-dev
protobuf-compiler libprotobuf-dev
nlohmann-json3-dev
qtkeychain-qt6-dev
libgtest-dev libgmock-dev libbenchmark-dev
zlib1g-dev libzip-dev libpugixml-dev libgumbo-dev libxlsxwriter-dev
libicu-dev
libsodium-dev libarchive-dev qt6-base-private-dev xdg-utils dbus-daemon
tzdata
libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice gstreamer1.0-pulseaudio
gstreamer1.0-plugins-ugly gstreamer1.0-libav
coturn openssl iproute2
libssl-dev
xvfb xauth
fonts-dejavu-core libfontconfig-dev
fonts-roboto-unhinted fonts-noto-color-emoji fonts-noto-cjk fonts-noto-ui-core
fonts-material-design-icons-iconfont fonts-dancingscript
wabt
libonnx-dev python3-onnx libfftw3-dev
libpulse-dev libxcb1-dev
libqt6opengl6-dev
"

# npm fetches the RNNoise package at configure time (scripts/fetch-rnnoise.sh)
# and the media server conformance test's SDK; node runs that test. A
# Node.js that brings its own npm is enough.
if ! command -v npm >/dev/null 2>&1; then
    PACKAGES="$PACKAGES npm"
fi
if ! command -v node >/dev/null 2>&1; then
    PACKAGES="$PACKAGES nodejs"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    # shellcheck disable=SC2086
    $SUDO apt-get install -y --no-install-recommends $missing
fi
