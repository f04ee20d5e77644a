#!/bin/sh
# Runs a command (a scripting test, or the listing of them) inside a D-Bus
# session of its own, with gnome-keyring's Secret Service unlocked by a
# throw-away password, in a fresh temporary home. Without the tools the
# command runs as it is, with TESSIK_KEYRING_UNAVAILABLE saying why, so the
# keychain tests skip and the others run.
set -u
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        TESSIK_KEYRING_UNAVAILABLE="$tool is not installed (scripts/bootstrap.sh installs it)"
        export TESSIK_KEYRING_UNAVAILABLE
        exec "$@"
    fi
done
home=$(mktemp -d /tmp/tessik-keyring-XXXXXX) || exit 1
mkdir -m 0700 "$home/runtime" "$home/data"
HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/runtime
export HOME XDG_DATA_HOME XDG_RUNTIME_DIR
dbus-run-session -- sh -c '
    head -c 24 /dev/urandom | od -An -tx1 | tr -d " \n" |
        gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    daemon=$!
    ready=no
    for attempt in $(seq 100); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
            ready=yes
            break
        fi
        sleep 0.05
    done
    if [ "$ready" = yes ]; then
        TESSIK_KEYRING_SESSION=1
        export TESSIK_KEYRING_SESSION
    else
        TESSIK_KEYRING_UNAVAILABLE="gnome-keyring-daemon did not start"
        export TESSIK_KEYRING_UNAVAILABLE
    fi
    "$@"
    status=$?
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
    exit $status' sh "$@"
status=$?
rm -rf "$home"
exit $status
