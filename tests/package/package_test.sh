#!/usr/bin/env bash
# The Debian package, step by step (one ctest test each):
#   build     builds it from the release build (scripts/build-package.sh)
#   contents  its control fields and file list, the desktop entry, metainfo,
#             icons, changelog and completion it holds, the postinst's capability,
#             the agent's unit and its example settings (the README's)
#   lintian   no error and no warning
#   install   installs it on this machine with apt-get, runs what it installed,
#             checks that the agent's unit is disabled and reads well to systemd,
#             removes it, and finds nothing left behind
# usage: package_test.sh STEP SOURCE-DIR PROJECT-VERSION STATE-DIR
set -uo pipefail
step=$1 source_dir=$2 version=$3 state_dir=$4
. "$(dirname "$0")/common.sh"

name=tavelorn-multi-lumivesta
app_id=com.example.MultiLumivesta
icon_sizes=(16 22 24 32 48 64 128 256 512)
programs=(multi-lumivesta lumivesta lumivesta-sim)
agent_unit=/lib/systemd/system/lumivesta-agent@.service

built_package() {
  [ -s "$state_dir/deb-path" ] || skip "the package was not built (see the test package_build)"
  deb=$(cat "$state_dir/deb-path")
  [ -f "$deb" ] || skip "$deb is gone; run the test package_build again"
}

expected_files() {
  local program size
  for program in "${programs[@]}"; do
    echo "/usr/bin/$program"
    echo "/usr/share/man/man1/$program.1.gz"
  done
  echo "/usr/share/applications/$app_id.desktop"
  echo "/usr/share/metainfo/$app_id.metainfo.xml"
  echo "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  for size in "${icon_sizes[@]}"; do echo "/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"; done
  echo /usr/share/bash-completion/completions/lumivesta
  echo /usr/share/bash-completion/completions/lumivesta-sim
  echo "/usr/share/doc/$name/copyright"
  echo "/usr/share/doc/$name/changelog.gz"
  echo "$agent_unit"
  echo "/usr/share/doc/$name/examples/agent-stage.conf"
}

# The README's code block that starts with the line $1, unindented.
readme_block() {
  awk -v first="    $1" '$0 == first {on = 1} on && /^[^ ]/ {exit} on {sub(/^    /, ""); print}' \
    "$source_dir/README.md" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# Every path in the package, directories included, as installed (/usr/...).
package_paths() {
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$'
}

build_step() {
  rm -f "$state_dir/deb-path"
  need cmake cmake
  need dpkg-shlibdeps dpkg-dev
  need file file
  need rsvg-convert librsvg2-bin
  mkdir -p "$state_dir"
  deb=$("$source_dir/scripts/build-package.sh") || { echo "FAILED: scripts/build-package.sh" >&2; exit 1; }
  [ -f "$deb" ] || { echo "FAILED: no package at '$deb'" >&2; exit 1; }
  echo "$deb" >"$state_dir/deb-path"
  echo "built $deb"
}

contents_step() {
  need dpkg-deb dpkg
  need desktop-file-validate desktop-file-utils
  need appstreamcli appstream
  need file file
  built_package

  expect_equal Package "$name" "$(dpkg-deb -f "$deb" Package)"
  expect_equal Version "$version" "$(dpkg-deb -f "$deb" Version)"
  expect_equal Architecture "$(dpkg --print-architecture)" "$(dpkg-deb -f "$deb" Architecture)"
  expect_equal Recommends ieee-data "$(dpkg-deb -f "$deb" Recommends)"
  # Computed from the binaries: versioned, and the window's and the scanner's
  # libraries; the broker client's, opened when it is first used, given by hand.
  local depends library
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libc6 libstdc++6 libqt6core6 libqt6network6 libqt6widgets6 libmosquitto1 libssl3; do
    [[ $depends == *"$library (>= "* ]] || fail "Depends lacks a versioned $library: $depends"
  done
  [[ ", $depends," == *", libcap2-bin,"* ]] || fail "Depends lacks libcap2-bin (setcap of the postinst): $depends"
  local postinst
  postinst=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst) || fail "the package has no postinst"
  [[ $postinst == *"setcap cap_net_bind_service=+ep"* ]] || fail "the postinst does not give the capability"

  local files
  files=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|')
  expect_same_lines "the package's files" "$(expected_files)" "$files"

  root=$(mktemp -d) || exit 1
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  local share=$root/usr/share

  local desktop=$share/applications/$app_id.desktop
  desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
  local categories keywords exec icon word
  categories=$(sed -n 's/^Categories=//p' "$desktop")
  keywords=$(sed -n 's/^Keywords=//p' "$desktop")
  for word in AudioVideo Network; do [[ ";$categories" == *";$word;"* ]] || fail "Categories lack $word: $categories"; done
  for word in Dante NDI AES67 Art-Net SAP mDNS discovery; do
    [[ ";$keywords" == *";$word;"* ]] || fail "Keywords lack $word: $keywords"
  done
  exec=$(sed -n 's/^Exec=//p' "$desktop")
  [ -x "$root/usr/bin/${exec%% *}" ] || fail "Exec=$exec is not a program of the package"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  expect_equal "the desktop entry's icon" "$app_id" "$icon"

  local size png
  for size in "${icon_sizes[@]}"; do
    png=$share/icons/hicolor/${size}x$size/apps/$app_id.png
    [[ $(file -b "$png") == "PNG image data, $size x $size,"* ]] || fail "$png: $(file -b "$png")"
  done

  local metainfo=$share/metainfo/$app_id.metainfo.xml
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "metainfo: no launchable $app_id.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo: no release $version"
  local screenshot=$source_dir/docs/screenshots/main-window.png dimensions
  dimensions=$(file -b "$screenshot" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/width="\1" height="\2"/p')
  grep -q "<image type=\"source\" $dimensions>https://.*/main-window.png</image>" "$metainfo" ||
    fail "metainfo: no screenshot main-window.png of $dimensions"

  expect_equal "the changelog's last version" "$name ($version)" "$(zcat "$share/doc/$name/changelog.gz" | head -1 | cut -d' ' -f1-2)"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$share/doc/$name/copyright" ||
    fail "copyright is not in the machine-readable format"
  expect_equal "lumivesta-sim's completion" lumivesta "$(readlink "$share/bash-completion/completions/lumivesta-sim")"

  # The agent's unit: nothing in the package enables or starts it (the one
  # maintainer script gives the capability and touches no service), and its
  # example settings are the README's.
  expect_equal "the package's control files" "$(printf '%s\n' ./control ./md5sums ./postinst)" \
    "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '^\./$' | sort)"
  [[ $postinst != *systemctl* && $postinst != *deb-systemd* && $postinst != *invoke-rc.d* ]] ||
    fail "the postinst touches a service"
  local unit=$root$agent_unit
  grep -qx 'WantedBy=multi-user.target' "$unit" || fail "$agent_unit: not wanted by multi-user.target once enabled"
  grep -qx 'DynamicUser=yes' "$unit" || fail "$agent_unit: does not run as a user of its own"
  [ -n "$(readme_block '# /etc/lumivesta/agent-stage.conf')" ] || fail "README.md: no block /etc/lumivesta/agent-stage.conf"
  expect_equal "the agent's example settings against the README's" "$(readme_block '# /etc/lumivesta/agent-stage.conf')" \
    "$(cat "$share/doc/$name/examples/agent-stage.conf")"
  finish
}

lintian_step() {
  need lintian lintian
  built_package
  local report
  report=$(lintian --info --fail-on error,warning "$deb" 2>&1)
  local status=$?
  printf '%s\n' "$report"
  [ $status = 0 ] || fail "lintian reports errors or warnings"
  finish
}

# Installs on this machine and removes again. One run at a time on the machine
# (other trees' test runs included); a package left by an interrupted run is
# removed first, one installed by anybody else is left alone.
install_step() {
  [ "$(id -u)" = 0 ] || skip "installing the package needs root"
  need apt-get apt
  need man man-db
  need flock util-linux
  need systemd-analyze systemd
  built_package

  exec 8>/run/lock/$name-package-test.lock
  flock -w 3600 8 || { echo "FAILED: waited an hour for another run's install test" >&2; exit 1; }
  marker=/var/tmp/$name-package-test.installed
  # installed, config-files, ... or not-installed (also when dpkg has forgotten it)
  status() {
    local state
    state=$(dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null)
    echo "${state:-not-installed}"
  }
  apt() {
    local log
    log=$(DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y --no-install-recommends "$@" 2>&1) ||
      { printf '%s\n' "$log" >&2; return 1; }
  }
  case "$(status)" in
    not-installed) ;;
    *)
      [ -e "$marker" ] || skip "$name is installed on this machine, and not by this test: it is left alone"
      echo "removing $name, left installed by an interrupted run"
      apt purge "$name" || exit 1
      ;;
  esac

  local -A existed=()
  local path
  while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
      # A folder of the package may exist as a link to a folder: /lib on a
      # system with a merged /usr.
      [ -d "$path" ] || skip "the package would replace $path, which is not its own"
      existed[$path]=1
    fi
  done < <(package_paths)

  # apt reads the file as its own user: a copy in a folder open to it.
  copy=$(mktemp -d) || exit 1
  chmod 755 "$copy"
  cp "$deb" "$copy/" && chmod 644 "$copy/${deb##*/}"
  trap '[ -e "$marker" ] && apt purge "$name"; rm -f "$marker"; rm -rf "$copy"' EXIT
  touch "$marker"
  apt install "$copy/${deb##*/}" || { echo "FAILED: apt-get install $copy/${deb##*/}" >&2; exit 1; }

  expect_equal "installed version" "$version" "$(dpkg-query -W -f='${Version}' "$name")"
  local verify
  verify=$(dpkg --verify "$name" 2>&1) || fail "dpkg --verify: the installed files differ from the package: $verify"
  local program missing
  for program in "${programs[@]}"; do
    missing=$(ldd "/usr/bin/$program" | grep 'not found')
    [ -z "$missing" ] || fail "/usr/bin/$program lacks libraries: $missing"
    expect_equal "man -w $program" "/usr/share/man/man1/$program.1.gz" "$(env -u MANPATH man -w "$program" 2>&1)"
  done
  expect_equal "/usr/bin/lumivesta --version" "lumivesta $version" "$(/usr/bin/lumivesta --version 2>&1)"
  expect_equal "/usr/bin/lumivesta-sim --version" "lumivesta-sim $version" "$(/usr/bin/lumivesta-sim --version 2>&1)"
  # The broker client opens its libraries: the broker's refusal (a port
  # nobody listens on, on loopback) is said, not a library that is missing.
  local reader
  reader=$(/usr/bin/lumivesta --from mqtt://127.0.0.1:1/lumivesta/v1 --seconds 1 2>&1)
  [[ $reader == *"Connection refused"* ]] || fail "lumivesta --from did not reach its broker library: $reader"
  for program in lumivesta multi-lumivesta; do
    expect_equal "getcap /usr/bin/$program" "/usr/bin/$program cap_net_bind_service=ep" "$(getcap "/usr/bin/$program")"
  done
  ptp_as_a_user
  # Installed, not enabled, and systemd reads the unit without a complaint.
  expect_equal "systemctl is-enabled lumivesta-agent@check" disabled \
    "$(systemctl is-enabled lumivesta-agent@check.service 2>&1)"
  local verified
  verified=$(systemd-analyze verify --man=no lumivesta-agent@check.service 2>&1) ||
    fail "systemd-analyze verify lumivesta-agent@check.service: $verified"
  [ -z "$verified" ] || fail "systemd-analyze verify lumivesta-agent@check.service says: $verified"

  apt purge "$name" || fail "apt-get purge $name"
  rm -f "$marker"
  expect_equal "package state after the purge" not-installed "$(status)"
  while IFS= read -r path; do
    [ -n "${existed[$path]:-}" ] && continue
    if [ -e "$path" ] || [ -L "$path" ]; then fail "left behind: $path"; fi
  done < <(package_paths)
  finish
}

# The installed scanner, run as the user nobody, hears a ptp4l master on
# port 320: two namespaces of their own joined by a veth pair, nothing on
# the machine's own interfaces.
ptp_as_a_user() {
  need ptp4l linuxptp
  need setpriv util-linux
  local scanner=lumivesta-pkg-scan-$$ clock=lumivesta-pkg-clock-$$ dir
  dir=$(mktemp -d) || exit 1
  ip netns add "$scanner" && ip netns add "$clock" || { fail "ip netns add"; return; }
  ip -n "$scanner" link add eth0 type veth peer name eth0 netns "$clock" &&
    ip -n "$scanner" addr add 10.99.0.1/24 brd + dev eth0 && ip -n "$clock" addr add 10.99.0.2/24 brd + dev eth0 &&
    ip -n "$scanner" link set eth0 up && ip -n "$clock" link set eth0 up || fail "the veth pair"
  printf '[global]\nmasterOnly 1\nlogAnnounceInterval 0\nuds_address %s/ptp4l\n' "$dir" >"$dir/ptp4l.conf"
  ip netns exec "$clock" ptp4l -i eth0 -S -4 -q -f "$dir/ptp4l.conf" >/dev/null 2>&1 &
  local ptp4l=$!
  local csv
  csv=$(ip netns exec "$scanner" setpriv --reuid=nobody --regid=nogroup --clear-groups \
        /usr/bin/lumivesta --protocol ptp --seconds 4 --format csv 2>&1)
  [[ $csv == *'10.99.0.2,Grandmaster,'* ]] || fail "lumivesta as nobody did not hear ptp4l: $csv"
  kill "$ptp4l"; wait "$ptp4l" 2>/dev/null
  ip netns del "$scanner"; ip netns del "$clock"
  rm -rf "$dir"
}

case "$step" in
  build) build_step ;;
  contents) contents_step ;;
  lintian) lintian_step ;;
  install) install_step ;;
  *) echo "unknown step $step" >&2; exit 2 ;;
esac
