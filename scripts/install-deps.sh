#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, when any are missing.
#   scripts/install-deps.sh run    to build and run the app
#   scripts/install-deps.sh demo   also what the demo of scripts/run.sh --demo uses
#   scripts/install-deps.sh test   also what the tests, fuzzing, benchmarks and packaging use
#   scripts/install-deps.sh package  what building and checking the Debian package needs
#   scripts/install-deps.sh bench   the test set and the browser the memory benchmark compares with
set -euo pipefail

build=(build-essential cmake pkg-config libgtk-4-dev libwebkitgtk-6.0-dev libsoup-3.0-dev
  nlohmann-json3-dev libbrotli-dev libicu-dev libgdk-pixbuf-2.0-dev libx11-dev
  libepoxy-dev)
display=(xvfb openbox xdotool x11-utils imagemagick dbus)
packaging=(dpkg-dev file lintian appstream desktop-file-utils)
testing=("${packaging[@]}" googletest libgtest-dev libbenchmark-dev wmctrl openssl clang-19 libclang-rt-19-dev ccache
  clang-format python3 hunspell-en-us sway wtype)

wanted=("${build[@]}" "${display[@]}")
[[ "${1:-run}" == test ]] && wanted+=("${testing[@]}")
[[ "${1:-run}" == bench ]] && wanted+=("${testing[@]}" chromium)
[[ "${1:-run}" == demo ]] && wanted+=(openssl)
[[ "${1:-run}" == package ]] && wanted=("${build[@]}" "${packaging[@]}")

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2> /dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
