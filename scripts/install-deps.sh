#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quorbit Desktop need.
# Idempotent: when everything is present it returns at once without touching apt.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libsodium-dev libarchive-dev libicu-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # installing and packaging: icons scaled at build time, the Debian package, and their checks
  imagemagick dpkg-dev file desktop-file-utils appstream lintian
  # the web processes' sandbox, which WebKit runs
  bubblewrap xdg-dbus-proxy
  # running under a virtual display, and the end-to-end tests
  ca-certificates xvfb openbox dbus dbus-x11 xdotool wmctrl x11-utils libgl1-mesa-dri openssl
  python3 python3-pytest python3-dbus python3-gi dunst iproute2 xfce4-panel
  # the end-to-end tests' Wayland session: headless sway, keys, screenshots, a window of another
  # application, and the pointer client the suite compiles from its protocol file
  sway wtype grim gir1.2-gtk-3.0 gcc libwayland-dev libwayland-bin
  # the accessibility bus that a desktop session runs, and a reader of it as screen readers are
  at-spi2-core python3-pyatspi
  # desktop settings (text scaling, theme) as a settings daemon gives them to X11 programs
  xsettingsd
  # the end-to-end tests' GNOME session: GNOME Shell headless, its tray extension, its settings
  # written before it starts, PipeWire for the screen-cast stream its remote desktop needs, and
  # gjs, which runs the shell's org.freedesktop.Notifications service
  gnome-shell gnome-shell-extension-appindicator dconf-cli pipewire wireplumber gjs
  # signing update packages: the release tool and the update tests
  minisign binutils
  # file types of saved downloads, for opening them with their default application
  shared-mime-info
  # an English desktop's locale, whose dictionary the spelling test underlines against
  locales
)
# The fixture admin serves the real pusher-js from the npm registry; any node and npm will do.
if ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
locale_missing=false
if ! locale -a 2>/dev/null | grep -qx 'en_US.utf8'; then
  locale_missing=true
fi
[ ${#missing[@]} -eq 0 ] && [ "$locale_missing" = false ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/install-deps.sh: run as root to install what is missing:" >&2
  echo "  ${missing[*]}" >&2
  [ "$locale_missing" = false ] || echo "  the en_US.UTF-8 locale" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$locale_missing" = true ]; then
  sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  locale-gen >/dev/null
fi
