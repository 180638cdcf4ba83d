# Sourced by scripts/install-deps.sh, scripts/build-deb.sh and the deb CI
# step: apt runs against a private configuration (its own sources, lists
# and cache in a scratch directory), so that the system's own apt sources
# are never touched. The archive's URIs come from the machine's own sources.
#
#   debian_archive_uri          the Debian archive's URI, or nothing
#   debian_security_uri         the security archive's URI, or nothing
#   private_apt_opts DIR        fills the array private_apt with the -o options
#                               of a configuration whose sources are
#                               DIR/sources.list (written by the caller)
#   fetch_yyjson DEST [VERSION] downloads libyyjson0 and libyyjson-dev 0.12.x
#                               (exactly VERSION when given) from the unstable
#                               suite into DEST

# The first URI of the machine's apt sources whose path ends in /SUFFIX.
apt_source_uri() {
  local suffix=$1 uri=""
  if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    uri=$(awk -v sfx="/$suffix" '
      /^URIs:/ { for (i = 2; i <= NF; i++) { u = $i; sub(/\/$/, "", u)
                 if (substr(u, length(u) - length(sfx) + 1) == sfx) { print u; exit } } }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk -v sfx="/$suffix" '
      $1 == "deb" { for (i = 2; i <= NF; i++) { u = $i; sub(/\/$/, "", u)
                    if (u ~ /^[a-z]+:\/\// && substr(u, length(u) - length(sfx) + 1) == sfx) { print u; exit } } }
    ' /etc/apt/sources.list | head -n1)
  fi
  printf '%s' "$uri"
}

debian_archive_uri() { apt_source_uri debian; }
debian_security_uri() { apt_source_uri debian-security; }

debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

private_apt_opts() {
  local dir=$1
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/preferences.d"
  private_apt=(-o "Dir::Etc::SourceList=$dir/sources.list"
               -o "Dir::Etc::SourceParts=-"
               -o "Dir::Etc::Preferences=$dir/preferences"
               -o "Dir::Etc::PreferencesParts=$dir/preferences.d"
               -o "Dir::State::Lists=$dir/lists"
               -o "Dir::Cache=$dir/cache"
               -o "APT::Get::List-Cleanup=0"
               -o "DPkg::Lock::Timeout=600")
  # Its scratch directories are private to the caller: as root, apt's
  # download user could not write there, and would warn before going on.
  [ "$(id -u)" -ne 0 ] || private_apt+=(-o "APT::Sandbox::User=root")
}

fetch_yyjson() {
  local dest=$1 want=${2:-} uri work deb v
  uri=$(debian_archive_uri)
  if [ -z "$uri" ]; then
    echo "no Debian archive found in the apt sources; cannot fetch yyjson" >&2
    return 1
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/edclean-apt-XXXXXX")
  printf 'deb [signed-by=%s] %s unstable main\n' "$debian_keyring" "$uri" >"$work/sources.list"
  local private_apt
  private_apt_opts "$work"
  mkdir -p "$dest"
  local pkgs=(libyyjson0 libyyjson-dev)
  [ -z "$want" ] || pkgs=("libyyjson0=$want" "libyyjson-dev=$want")
  if ! apt-get "${private_apt[@]}" update -qq ||
     ! (cd "$dest" && apt-get "${private_apt[@]}" download "${pkgs[@]}"); then
    rm -rf "$work"
    echo "cannot download ${pkgs[*]} from the unstable suite" >&2
    return 1
  fi
  rm -rf "$work"
  for deb in "$dest"/libyyjson0_*.deb "$dest"/libyyjson-dev_*.deb; do
    v=$(dpkg-deb -f "$deb" Version)
    case "$v" in
      0.12.*) ;;
      *) echo "$(basename "$deb") is version $v, expected 0.12.x" >&2; return 1 ;;
    esac
  done
}
