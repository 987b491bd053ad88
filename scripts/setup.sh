#!/usr/bin/env bash
# Installs every dependency from Debian's archive (only what is missing), builds,
# and then starts the program ("run"), runs the whole test suite ("test"), or
# writes the Debian package into build/release/ ("package").
# Meant for a Debian 12 machine, run as root. Safe to run again: it installs
# nothing that is there already and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in
  run|test|package) ;;
  *) echo "usage: $0 run|test|package" >&2; exit 2 ;;
esac

build_pkgs=(g++ cmake ninja-build ccache pkg-config qt6-base-dev qt6-base-dev-tools
            qt6-qpa-plugins libgl-dev fonts-dejavu-core libmosquitto-dev libssl-dev
            qtkeychain-qt6-dev)
# Test peers and tools: network namespaces, real mDNS/Art-Net/SAP peers, a packet
# dissector, a virtual display for the windows, a picture viewer for screenshots;
# for the benchmarks, the mDNS browsers they compare with (python3-zeroconf,
# avahi-browse with a D-Bus bus of its own) and Xlib to see a window mapped and drawn;
# clang (clang++, which the `fuzz` preset names) and its libFuzzer; MinGW-w64's
# g++ to check that the Windows sources compile; an MQTT broker and its clients
# for the tests of sites (each test starts a broker of its own), and openssl for
# the certificates those tests make; linuxptp's ptp4l as the PTP clocks' peer,
# and getcap/setcap for the port-320 capability the package gives.
test_pkgs=(googletest libgtest-dev libgmock-dev libbenchmark-dev iproute2 procps
           avahi-daemon ola ffmpeg tshark xvfb xauth x11-apps imagemagick python3 util-linux
           xdotool bsdutils python3-zeroconf avahi-utils dbus-daemon libx11-dev coreutils
           clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix mosquitto mosquitto-clients openssl
           linuxptp libcap2-bin)
# The Debian package: dependencies from the binaries (dpkg-shlibdeps, file), the
# icon's PNG sizes (rsvg-convert); its tests check it with lintian, the desktop
# entry and AppStream validators, the manual pages with man, the bash completion,
# and the agent's systemd unit with systemctl and systemd-analyze.
package_pkgs=(dpkg-dev file librsvg2-bin)
package_test_pkgs=(lintian desktop-file-utils appstream man-db bash-completion systemd)

# What the build's configuration looks for (GoogleTest, Google Benchmark, Xlib,
# the icon's sizes) comes with the build packages; in "test" mode the rest is
# installed while the build compiles, and the tests start once it is in.
wanted=("${build_pkgs[@]}")
later=()
case "$mode" in
  test) wanted+=(googletest libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxdamage-dev librsvg2-bin)
        later=("${test_pkgs[@]}" "${package_pkgs[@]}" "${package_test_pkgs[@]}") ;;
  package) wanted+=("${package_pkgs[@]}") ;;
esac

not_installed() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t missing < <(not_installed "${wanted[@]}")
mapfile -t missing_later < <(not_installed "${later[@]}")
background_install=
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_later[@]} -gt 0 ]; then
  # Daemons among the test peers (avahi-daemon, olad, mosquitto) must not start on the
  # machine's own interfaces: the tests start them inside namespaces.
  policy=/usr/sbin/policy-rc.d
  had_policy=0; [ -e "$policy" ] && had_policy=1
  [ $had_policy = 1 ] || { printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod +x "$policy"; }
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  if [ ${#missing_later[@]} -gt 0 ]; then
    echo "Installing while the build compiles: ${missing_later[*]}"
    install_log=$(mktemp)
    apt-get install -y -qq --no-install-recommends "${missing_later[@]}" >"$install_log" 2>&1 &
    background_install=$!
  fi
  # Waits for the packages installed beside the build (also when the build
  # fails) and shows what apt said; then takes back the daemons' policy.
  finish_install() {
    local status=0
    if [ -n "$background_install" ]; then
      wait "$background_install" || status=$?
      background_install=
      cat "$install_log"; rm -f "$install_log"
      [ $status = 0 ] || echo "FAILED: apt-get install ${missing_later[*]}" >&2
    fi
    [ $had_policy = 1 ] || rm -f "$policy"
    return $status
  }
  trap finish_install EXIT
  [ -n "$background_install" ] || finish_install
fi

export CCACHE_BASEDIR="$PWD"
if [ "$mode" = run ]; then
  # The program, the command-line scanner and the simulator; tests and
  # benchmarks need the test packages and are left to "test".
  cmake --preset release -DLUMIVESTA_TESTS=OFF -DLUMIVESTA_BENCH=OFF >/dev/null
  cmake --build --preset release
  exec build/release/ui/multi-lumivesta
elif [ "$mode" = package ]; then
  deb=$(scripts/build-package.sh)
  echo "Package: $deb"
  echo "Install it with: apt-get install ./${deb#"$PWD/"}"
else
  cmake --preset ci >/dev/null
  cmake --build --preset ci
  if [ -n "$background_install" ]; then finish_install; fi
  ctest --preset ci
fi
