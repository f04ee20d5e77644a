#!/usr/bin/env bash
# Builds Tessik and runs every example client under examples/, printing what
# a client application of the framework would see.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target examples

# The copy client copies a generated file, on one thread and on two; the
# host client needs root for its first sample, so it runs in a user
# namespace of its own when the demo is not run as root; the media client
# describes a short DV clip with timecode, reel and sound that the ffmpeg CLI
# makes, and a placeholder URL; every other example runs without arguments.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((64 << 20)) /dev/urandom >"$work/source"

run_example() {
    case $(basename "$1") in
    copy)
        "$1" --threads 1 "file://$work/source" "file://$work/copy-1"
        "$1" --threads 2 --buffers 4 "file://$work/source" "file://$work/copy-2"
        cmp "$work/source" "$work/copy-1" && cmp "$work/source" "$work/copy-2" && echo "both copies match the source"
        ;;
    media_info)
        ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 -f lavfi -i sine=r=48000:d=2 \
            -timecode '01:00:00;00' -metadata:s:v:0 reel_name=REEL01 -c:v dvvideo -pix_fmt yuv411p \
            -c:a pcm_s16le -ac 2 "$work/clip.mov"
        "$1" "$work/clip.mov" faux://placeholder
        ;;
    hostinfo)
        if [[ $(id -u) == 0 ]]; then "$1"; else unshare --user --map-root-user "$1"; fi
        ;;
    *) "$1" ;;
    esac
}

for example in build/examples/*; do
    if [[ -f $example && -x $example ]]; then
        echo "== $(basename "$example")"
        run_example "$example"
    fi
done
