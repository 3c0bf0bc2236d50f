#!/usr/bin/env bash
# Sets up a Debian machine, builds quorvask for the browser (the web preset) and serves it on
# 127.0.0.1. Usage: scripts/web.sh [--build-only] [--port N]
set -euo pipefail
cd "$(dirname "$0")/.."

port=8080
serve=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port) port=$2; shift ;;
    *) echo "usage: scripts/web.sh [--build-only] [--port N]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh
# Emscripten's tools load Debian's Node modules, also where another Node is first on PATH.
export NODE_PATH=/usr/share/nodejs
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"

if [ "$serve" -eq 1 ]; then
  echo "Open http://127.0.0.1:$port/ in a browser. Skip the setup form with, for example,"
  echo "  http://127.0.0.1:$port/index.html?size=640x480&windowed=1&music=1&go=1"
  exec python3 scripts/web_serve.py build/web/bin --port "$port"
fi
