#!/usr/bin/env bash
# Installs, only when missing, every Debian package that the build, the tests,
# the benchmarks and the examples need. Quiet and quick when all is there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build g++ clang libclang-rt-14-dev clang-format
    libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
    libgcc-12-dev
    iproute2
    libexpat1-dev uuid-dev libcrypt-dev libpugixml-dev
    libsystemd-dev
    libcurl4-openssl-dev
    # the movie toolkit's codecs and containers, found through pkg-config; the
    # ffmpeg CLI makes test clips
    pkg-config libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
    # keychain passwords; tests run a private keyring on a private session bus
    libsecret-1-dev gnome-keyring dbus
    # test peers: SMTP and FTP servers run by the tests
    python3 python3-aiosmtpd python3-pyftpdlib
    # benchmark anchors for the process table and host figures
    libproc2-dev python3-psutil
    # benchmark anchor for the media queries: libmediainfo's shared library
    # alone (its development package would replace libcurl4-openssl-dev)
    libmediainfo0v5
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "bootstrap: installing ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
