#!/usr/bin/env bash
# Installs the Debian 12 packages that building, playing and testing Quillmarch need,
# skipping those already present. --web adds what the web page's build and its tests in
# headless Chromium need.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config
  nlohmann-json3-dev libcli11-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libpng-dev fonts-dejavu-core fonts-quicksand
  xvfb xdotool
  desktop-file-utils appstream dpkg-dev debootstrap
  libnotify-dev dbus-daemon dbus-bin dunst
  # the game-services server and its tests against a throwaway PostgreSQL
  libpq-dev libcpp-httplib-dev postgresql-15 libcurl4-openssl-dev
  # A minimal Debian root lacks these: CPack's Debian generator runs `file`, the manual
  # page's test reads the page with man and col, git makes the checkout and npm fetches
  # over https.
  file man-db bsdextrautils git ca-certificates lintian appstream-util time
)
if [ "${1:-}" = "--web" ]; then
  packages+=(emscripten dpkg-dev xz-utils tcl chromium)
  # Any Node.js with npm will do; Debian's only where there is none.
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo=(sudo); else
    echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
# The tests run PostgreSQL clusters of their own (scripts/pg-throwaway.sh) and need only its
# programs: where PostgreSQL is new to the machine, it makes no system cluster and starts
# no server, which in a chroot or container would outlive the install.
if [[ " ${missing[*]} " == *" postgresql-15 "* ]] && [ ! -e /etc/postgresql-common/createcluster.conf ]; then
  "${sudo[@]}" mkdir -p /etc/postgresql-common
  echo "create_main_cluster = false" | "${sudo[@]}" tee /etc/postgresql-common/createcluster.conf >/dev/null
fi
# Another package manager (an unattended upgrade, a second checkout's install) may hold
# the dpkg lock for minutes; apt waits for it, up to QM_APT_LOCK_WAIT seconds, instead of
# giving up at once. Its own "Waiting for cache lock" lines say what it waits for.
lock_wait="${QM_APT_LOCK_WAIT:-900}"
case "$lock_wait" in '' | *[!0-9]*)
  echo "install-deps: QM_APT_LOCK_WAIT wants a number of seconds, got $lock_wait" >&2
  exit 1
  ;;
esac
apt_lock=(-o "DPkg::Lock::Timeout=$lock_wait")
if command -v fuser >/dev/null 2>&1 && fuser /var/lib/dpkg/lock-frontend >/dev/null 2>&1; then
  echo "install-deps: another package manager holds the dpkg lock; waiting up to $lock_wait s for it"
fi
"${sudo[@]}" apt-get "${apt_lock[@]}" update -qq
"${sudo[@]}" apt-get "${apt_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
