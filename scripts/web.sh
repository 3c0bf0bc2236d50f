#!/usr/bin/env bash
# Installs what the browser build needs on a Debian machine, builds it (the web preset) and serves
# it on 127.0.0.1. Usage: scripts/web.sh [--build-only] [--port N]
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/web.sh [--build-only] [--port N]   (N from 1 to 65535, default 8080)" >&2
  exit 2
}

port=8080
serve=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port)
      [ $# -ge 2 ] || usage
      port=$2
      shift
      ;;
    *) usage ;;
  esac
  shift
done
# Checked before anything is installed or built: a mistyped port should cost nothing.
[[ "$port" =~ ^[0-9]{1,5}$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || usage

# The page needs only Emscripten (with its Node and LLVM), CMake and Ninja to build, and Python
# to serve; the browser is the user's own.
packages=(cmake ninja-build emscripten python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Emscripten's tools load Debian's Node modules, also where another Node is first on PATH.
export NODE_PATH=/usr/share/nodejs
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"

if [ "$serve" -eq 1 ]; then
  echo "Open http://127.0.0.1:$port/ in a browser. Skip the setup form with, for example,"
  echo "  http://127.0.0.1:$port/index.html?size=640x480&windowed=1&music=1&go=1"
  exec python3 scripts/web_serve.py build/web/bin --port "$port"
fi
