#!/usr/bin/env bash
# The one list of Debian packages the project needs. Quick and offline when
# everything is already there; runs apt-get update only when something is missing.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config git clang
  # libFuzzer and the sanitizer runtimes of clang (scripts/fuzz.sh)
  libclang-rt-14-dev
  # Qt 6 (Core, Gui, Widgets, Network, PrintSupport, Test) and its SVG icon plug-ins
  qt6-base-dev qt6-base-dev-tools libgl-dev libqt6opengl6-dev libqt6svg6
  # the icon theme of the menus and tool bars (set explicitly by the program)
  breeze-icon-theme
  # codecs and libraries
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev zlib1g-dev libopenjp2-7-dev
  libraw-dev liblcms2-dev libsqlite3-dev libsane-dev
  # video frames, Windows metafiles (drawn from SVG with Qt SVG)
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libwmf-dev libemf2svg-dev qt6-svg-dev
  # fonts the text rendering must match on every machine
  fonts-liberation2 fonts-dejavu-core fontconfig
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # independent reference tools used by the codec tests
  imagemagick netpbm libtiff-tools giflib-tools libjpeg-turbo-progs pngcheck
  libimage-exiftool-perl libopenjp2-tools qpdf checkit-tiff
  # checks the thumbnail cache files after a killed writer
  sqlite3
  # merged images of Photoshop files for the reader family's reference test
  python3-psd-tools
  # camera raw, video, metafile, PostScript and PDF references
  libraw-bin ffmpeg libmagickcore-6.q16-6-extra ghostscript poppler-utils
  # peers of the pixel, PNG and core-speed benchmarks and of the PNG reference tests
  libvips-tools libvips-dev graphicsmagick
  # a virtual screen for looking at the windows (screenshots with ImageMagick's
  # import; xdotool presses the buttons of a walk through the editor), and a
  # window manager to walk the windows framed as users see them
  xvfb xauth xdotool openbox
  # freedesktop trash, e-mail hand-over and a local SANE test backend
  xdg-utils sane-utils
  # file associations: the MIME database tools, the desktop entry checker and
  # GLib's gio (a second reader of the defaults in the tests)
  shared-mime-info desktop-file-utils libglib2.0-bin
  # the web album's reference tests: a headless browser driven by npm's
  # puppeteer-core, and the Nu Html Checker (npm's vnu-jar) on a Java runtime
  # (npm itself: see web_check_modules)
  chromium nodejs default-jre-headless
)

# npm packages of the web album's reference tests (tests/webalbum/web_check):
# puppeteer-core drives Debian's chromium and downloads no browser. Debian's
# npm package is installed only when no npm came with nodejs.
web_check_modules() {
  local dir
  if ! command -v npm >/dev/null 2>&1; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends npm
  fi
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/webalbum/web_check"
  if [ -f "$dir/package-lock.json" ] && [ ! -d "$dir/node_modules/puppeteer-core" -o ! -d "$dir/node_modules/vnu-jar" ]; then
    # Without the npm registry the two reference tests skip; the build does not need them.
    (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent) ||
      echo "install-deps: npm packages of the web album checks not installed; those tests will skip" >&2
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  web_check_modules
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
web_check_modules
