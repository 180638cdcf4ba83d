#!/usr/bin/env bash
# Installs what building and testing edclean needs, and nothing that is already
# there. Safe to run again. Must run as root (or with sudo available) on Debian 12.
#
#   scripts/install-deps.sh            build + test dependencies
#   scripts/install-deps.sh --bench    also the benchmark peers (find, fd, rmlint, strace)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/debian-archive.sh"

want_bench=0
[ "${1:-}" = "--bench" ] && want_bench=1

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Other apt clients may be running on the same machine: wait for their lock.
apt_get() { $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@"; }

apt_updated=0
installed=0  # set once something was installed
apt_install() {
  local missing=()
  for p in "$@"; do have_pkg "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ $apt_updated -eq 0 ]; then apt_get update -qq; apt_updated=1; fi
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends "${missing[@]}"
  installed=1
}

base_pkgs=(build-essential g++ clang-14 libclang-rt-14-dev llvm-14 cmake ninja-build
           pkg-config googletest libgtest-dev ca-certificates libgit2-dev libmount-dev nettle-dev libfuse3-dev fuse3
           python3 python3-setuptools python3-pip python3-wheel python3-venv)
apt_install "${base_pkgs[@]}"
# Manual pages, shell completion and the Debian packages: their checks.
docs_pkgs=(mandoc bash-completion zsh fish)
deb_pkgs=(debhelper dpkg-dev lintian dh-python python3-setuptools python3-all python3-wheel
          pybuild-plugin-pyproject)
apt_install "${docs_pkgs[@]}" "${deb_pkgs[@]}"
# The full-screen view of clean --pick, and the terminal its tests drive it in.
apt_install libncurses-dev tmux
# The check that every source keeps the one layout of .clang-format.
apt_install clang-format-14
# The journal's power-cut test: a loop-mounted ext4 shut down with xfs_io;
# the scan's subvolume test: a loop-mounted btrfs.
apt_install e2fsprogs mount xfsprogs btrfs-progs
# The MPI program and its test, which runs ranks on this machine only.
apt_install libopenmpi-dev openmpi-bin
# The services whose data the policy keeps, run by the tests as private
# instances on Unix sockets: installed without starting the system's own
# instances (a policy-rc.d that refuses every start, unless one is there).
service_pkgs=(postgresql-15 mariadb-server redis-server)
service_missing=0
for p in "${service_pkgs[@]}"; do have_pkg "$p" || service_missing=1; done
if [ $service_missing -eq 1 ]; then
  own_policy=0
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    own_policy=1
  fi
  RUNLEVEL=1 apt_install "${service_pkgs[@]}"
  [ $own_policy -eq 0 ] || $SUDO rm -f /usr/sbin/policy-rc.d
fi
if [ $want_bench -eq 1 ]; then
  apt_install findutils fd-find rmlint strace time python3 linux-perf valgrind
fi

# --- yyjson 0.12 -----------------------------------------------------------
# Debian 12 does not carry yyjson 0.12; the unstable suite does, and its binary
# packages install on Debian 12 unchanged. We fetch them with a private apt
# configuration so the system's own sources are never touched.
yyjson_ok() {
  have_pkg libyyjson-dev || return 1
  local v
  v=$(dpkg-query -W -f='${Version}' libyyjson-dev 2>/dev/null)
  case "$v" in 0.12.*) return 0 ;; *) return 1 ;; esac
}

install_yyjson() {
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  echo "install-deps: fetching yyjson 0.12 from the unstable suite"
  fetch_yyjson "$work/debs" || { echo "install-deps: yyjson 0.12 could not be fetched" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends "$work"/debs/*.deb
  installed=1
}

yyjson_ok || install_yyjson
yyjson_ok || { echo "install-deps: yyjson 0.12 is not installed" >&2; exit 1; }
# Silent when there was nothing to do, so that ./run scan prints only the scan.
[ $installed -eq 0 ] || echo "install-deps: all dependencies present"
