#!/usr/bin/env bash
# The one list of Debian packages Quorvane needs to build, test, benchmark and run.
# Installs only what is missing; uses sudo when not root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6: windows, tray, clipboard, HTTP, D-Bus, SVG icons, xcb/offscreen platforms
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6 qt6-image-formats-plugins
  # model and formats
  nlohmann-json3-dev liburiparser-dev libicu-dev libssl-dev
  # PNG written without loading every Qt image-format plugin
  libpng-dev
  # text recognition and PDF
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-chi-sim
  tesseract-ocr-chi-tra tesseract-ocr-jpn tesseract-ocr-kor libpoppler-cpp-dev
  # X11
  libxcb1-dev libxcb-ewmh-dev libxcb-keysyms1-dev libxcb-xtest0-dev libx11-xcb-dev libxcb-randr0-dev
  libxkbcommon-dev libxcb-shm0-dev
  # file-manager extension, GIO settings and schemas
  libnautilus-extension-dev libgtk-4-dev libglib2.0-dev libglib2.0-bin
  gsettings-desktop-schemas nautilus desktop-file-utils shared-mime-info
  # fonts for Chinese text and emoji marks
  fonts-noto-cjk fonts-noto-color-emoji
  # the desktop's look: GNOME's fonts, palette, icon theme and file dialogs for Qt, and the
  # icon theme the symbols resolve in on any desktop
  qt6-gtk-platformtheme adwaita-icon-theme hicolor-icon-theme
  # Qt's own texts (alert buttons, dialogs) in Chinese for the Chinese interface
  qt6-translations-l10n
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev xvfb xauth openbox xdotool xclip x11-utils
  x11-xserver-utils xterm
  # the Latin faces the Chinese-weights test builds its own font set from
  fonts-dejavu-core
  zlib1g-dev python3
  # GNOME Shell on X11 for the end-to-end tests (tests/support/gnome_shell_session): the shell,
  # its tray host, GNOME's xsettings daemon for fonts, and Mutter's GL on Mesa's software driver;
  # Cantarell, the interface font GNOME's settings name, so the tests see GNOME's metrics
  gnome-shell gnome-shell-extension-appindicator gnome-settings-daemon mutter libgl1-mesa-dri
  fonts-cantarell
  dbus dbus-bin dbus-x11
  # benchmarks
  libbenchmark-dev tree hyperfine wmctrl curl gdu
  # the screen capture the capture benchmark compares against
  flameshot
  # the tesseract command, which the recognition benchmarks compare against
  tesseract-ocr
  # what the recognition accuracy benchmark takes screenshots of (a terminal, a text editor, a
  # web page rendered headless) and crops them with
  xterm gnome-text-editor chromium imagemagick
  # pdftotext, which the document-text benchmark compares against
  poppler-utils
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

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
