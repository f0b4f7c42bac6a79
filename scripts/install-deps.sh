#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quarrow need.
# Idempotent: when every package is present it asks apt nothing and returns at once.
set -euo pipefail

packages=(
  # toolchain and libraries
  build-essential cmake ninja-build pkg-config clang-format git
  libicu-dev libfmt-dev nlohmann-json3-dev libasio-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev openssl ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # front end
  nodejs npm
  # test tools: display, screenshots, browser, webdriver, XML checks, Windows resources
  xvfb xauth x11-utils xdotool imagemagick fonts-wqy-microhei
  chromium webkit2gtk-driver libxml2-utils python3
  binutils-mingw-w64-x86-64 icoutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# nodejs/npm may come from outside Debian's packages on a developer machine: a working
# node and npm on PATH are as good.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ $p == nodejs || $p == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
