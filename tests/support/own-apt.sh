# SPDX-License-Identifier: Apache-2.0
# Sourced: an apt of our own, for fetching Debian packages of the ARM
# architectures without touching the machine's package configuration: its
# package lists and caches in STATE (removed on exit), the two architectures
# given for its runs alone (no foreign architecture added to dpkg), nothing
# installed, and neither root nor sudo needed.
#   own_apt_init STATE [SUITE]  sets up STATE and fetches the package lists:
#                               the machine's sources, or Debian's SUITE
#                               (another release: bullseye, say)
#   own_apt ARGS...             runs apt-get with that state
#   own_apt_cache ARGS...       runs apt-cache with that state
own_apt_init() {
  own_apt_state=$1
  own_apt_options=(-qq -o Dir::State::Lists="$own_apt_state/lists" -o Dir::State::status="$own_apt_state/status"
    -o Dir::Cache="$own_apt_state/cache" -o APT::Architectures::=armhf -o APT::Architectures::=arm64
    -o Debug::NoLocking=true)
  if [ -n "${2:-}" ]; then
    mkdir -p "$own_apt_state/sources.list.d"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $2 main" \
      >"$own_apt_state/sources.list"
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
own_apt_cache() { apt-cache "${own_apt_options[@]}" "$@"; }
