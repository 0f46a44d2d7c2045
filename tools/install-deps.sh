#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Halcyra needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config python3
  # fuzzing (make fuzz): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # data types, expressions, fetching, text
  libjson-c-dev libicu-dev uuid-dev libmuparser-dev libxml2-dev libcurl4-openssl-dev
  libhttp-parser-dev
  # display manufacturer names: the Plug and Play ID registry
  hwdata
  # named locales and time zones for text, number and date formatting
  locales-all tzdata
  # graphics: EGL and GL on Mesa, windows, text drawing
  libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libgbm-dev
  libsdl2-dev libx11-dev libxrandr-dev libxext-dev libxtst-dev libxcursor-dev libxi-dev libxfixes-dev
  libxinerama-dev
  libpango1.0-dev libcairo2-dev libfontconfig-dev fonts-liberation fonts-dejavu-core
  # key names and characters of the keyboard layouts, dead keys
  libxkbcommon-dev xkb-data libx11-data
  # media and audio
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libsnappy-dev librtaudio-dev libasound2-dev libjack-dev ffmpeg
  # test services: two-monitor virtual display and a dummy audio server
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils xdotool xauth
  x11-apps imagemagick jackd1
  # sleep and wake from systemd-logind over D-Bus (GDBus); the tests' private bus
  libglib2.0-dev dbus-daemon
  # a real desktop for the window-manager tests: a window manager and a panel
  openbox tint2
  # the end-to-end cases' share that stalls on demand: a FUSE file system
  fuse3 libfuse3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
# jackd1 asks about realtime priority; answer it ahead of time.
echo "jackd1 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
