#!/usr/bin/env bash
# Installs what building and testing edclean needs, and nothing that is already
# there. Safe to run again. Must run as root (or with sudo available) on Debian 12.
#
#   scripts/install-deps.sh            build + test dependencies
#   scripts/install-deps.sh --bench    also the benchmark peers (find, fd, rmlint, strace)
set -euo pipefail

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
           pkg-config googletest libgtest-dev ca-certificates
           python3 python3-setuptools python3-pip python3-wheel)
apt_install "${base_pkgs[@]}"
# Manual pages, shell completion and the Debian packages: their checks.
docs_pkgs=(mandoc bash-completion zsh fish)
deb_pkgs=(debhelper dpkg-dev lintian dh-python python3-setuptools python3-all python3-wheel
          pybuild-plugin-pyproject)
apt_install "${docs_pkgs[@]}" "${deb_pkgs[@]}"
# The journal's power-cut test: a loop-mounted ext4 shut down with xfs_io.
apt_install e2fsprogs mount xfsprogs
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

# The Debian archive's URI, taken from the machine's own apt sources.
debian_archive_uri() {
  local uri=""
  if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    uri=$(awk '
      /^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\// && $i ~ /\/debian\/?$/) { print $i; exit } }' \
      /etc/apt/sources.list | head -n1)
  fi
  printf '%s' "${uri%/}"
}

install_yyjson() {
  local uri
  uri=$(debian_archive_uri)
  if [ -z "$uri" ]; then
    echo "install-deps: no Debian archive found in the apt sources; cannot fetch yyjson" >&2
    exit 1
  fi
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  printf 'deb [signed-by=%s] %s unstable main\n' "$keyring" "$uri" > "$work/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$work/sources.list"
              -o "Dir::Etc::SourceParts=-"
              -o "Dir::State::Lists=$work/lists"
              -o "Dir::Cache=$work/cache"
              -o "APT::Get::List-Cleanup=0")
  echo "install-deps: fetching yyjson 0.12 from the unstable suite"
  apt_get "${opts[@]}" update -qq
  (cd "$work/debs" && apt_get "${opts[@]}" download libyyjson0 libyyjson-dev)
  local deb v
  for deb in "$work"/debs/*.deb; do
    v=$(dpkg-deb -f "$deb" Version)
    case "$v" in
      0.12.*) ;;
      *) echo "install-deps: $(basename "$deb") is version $v, expected 0.12.x" >&2; exit 1 ;;
    esac
  done
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends "$work"/debs/*.deb
  installed=1
}

yyjson_ok || install_yyjson
yyjson_ok || { echo "install-deps: yyjson 0.12 is not installed" >&2; exit 1; }
# Silent when there was nothing to do, so that ./run scan prints only the scan.
[ $installed -eq 0 ] || echo "install-deps: all dependencies present"
