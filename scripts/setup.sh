#!/usr/bin/env bash
# Installs what building, running and testing quorvask needs on a Debian machine (idempotent).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # building
  cmake ninja-build g++ pkg-config
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev valgrind python3
  # the Windows build and running it
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32 wine64 libasound2:i386 libasound2-plugins:i386
  libasound2-plugins
  # Wine's OpenGL and display modes on the virtual display; a sound server to pace its sound
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386 libxrandr2:i386 libxext6:i386 libxi6:i386
  libxcursor1:i386 libxxf86vm1:i386 libxinerama1:i386 libxcomposite1:i386 libfreetype6:i386
  pulseaudio pulseaudio-utils alsa-utils
  # desktop backend, headless OpenGL, a virtual display to look at windows
  libsdl2-dev libimgui-dev libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri mesa-utils
  xvfb xauth x11-utils xdotool imagemagick
  # the desktop test's window manager and close box; the setup dialog's font lookup
  openbox wmctrl libfontconfig-dev desktop-file-utils
  # the desktop's message boxes (their X fonts) and reading them back in the tests
  xfonts-base tesseract-ocr
  # a desktop's sound server for the sound test, in a session bus of its own
  pipewire pipewire-pulse wireplumber dbus-daemon
  # media: the generator's font rendering, sound and video tools
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra zlib1g-dev ffmpeg sox
  # players of the same module format, run as black boxes by the benchmark
  xmp openmpt123
  # the browser build and its tests: Emscripten, headless Chromium, Firefox (under Xvfb, its sound
  # to the PulseAudio server above), and OpenGL ES headers for the fixed-function layer's own
  # tests on Linux
  emscripten chromium firefox-esr libgles-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
