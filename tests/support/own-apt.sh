# SPDX-License-Identifier: Apache-2.0
# Sourced: an apt of our own, for fetching Debian packages of the ARM
# architectures without touching the machine's package configuration: its
# package lists and caches in STATE (removed on exit), the two architectures
# given for its runs alone (no foreign architecture added to dpkg), nothing
# installed, and neither root nor sudo needed. OWN_APT_ARCHITECTURES names
# others (default: armhf arm64).
#   own_apt_init STATE [SUITE]  sets up STATE and fetches the package lists:
#                               the machine's sources, or Debian's SUITE
#                               (another release: bullseye, say) from the
#                               archive the machine's sources name (its own
#                               mirror, where it has one)
#   own_apt ARGS...             runs apt-get with that state
#   own_apt_cache ARGS...       runs apt-cache with that state
own_apt_init() {
  own_apt_state=$1
  own_apt_options=(-qq -o Dir::State::Lists="$own_apt_state/lists" -o Dir::State::status="$own_apt_state/status"
    -o Dir::Cache="$own_apt_state/cache" -o Debug::NoLocking=true)
  local architecture
  for architecture in ${OWN_APT_ARCHITECTURES:-armhf arm64}; do
    own_apt_options+=(-o APT::Architectures::="$architecture")
  done
  if [ -n "${2:-}" ]; then
    local archive
    archive=$(own_apt_archive) || return 1
    mkdir -p "$own_apt_state/sources.list.d"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $2 main" >"$own_apt_state/sources.list"
    own_apt_options+=(-o Dir::Etc::SourceList="$own_apt_state/sources.list"
      -o Dir::Etc::SourceParts="$own_apt_state/sources.list.d")
  fi
  # As root, apt would hand its downloads to the _apt user, who may not
  # write in STATE.
  [ "$(id -u)" -ne 0 ] || own_apt_options+=(-o APT::Sandbox::User=root)
  mkdir -p "$own_apt_state/lists/partial" "$own_apt_state/cache/archives/partial"
  : >"$own_apt_state/status"  # no package installed, as far as this apt knows
  apt-get "${own_apt_options[@]}" update
}
own_apt() { apt-get "${own_apt_options[@]}" "$@"; }

# The Debian archive the machine's apt sources name: the one whose release
# files say Debian (not its security archive), or, before the machine's
# first apt-get update, the one of its own release's name.
own_apt_archive() {
  local archive codename
  archive=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 'Origin: Debian' 'Label: Debian' |
    sed -n 1p)
  if [ -z "$archive" ]; then
    codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
    archive=$(apt-get indextargets --no-release-info --format '$(REPO_URI)' 'Created-By: Packages' \
      "Release: $codename" | sed -n 1p)
  fi
  if [ -z "$archive" ]; then
    echo "own-apt: the machine's apt sources name no Debian archive" >&2
    return 1
  fi
  echo "$archive"
}
own_apt_cache() { apt-cache "${own_apt_options[@]}" "$@"; }
