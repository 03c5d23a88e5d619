#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs with apt-get the Debian packages that the build and the tests need
# and this machine lacks; does nothing when every one is there. Installing
# needs root or sudo; without either it stops, naming what is missing. It
# says in one line on stderr what it installs; apt's own output goes to
# build/apt.log, whose end is shown when apt fails.
# Usage: scripts/deps.sh [PACKAGE...]   (default: what the default workflow
#        preset needs, the native build with its tests and benchmarks)
set -euo pipefail
log=$(cd "$(dirname "$0")/.." && pwd)/build/apt.log

packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  packages=(cmake make g++ binutils libgtest-dev libbenchmark-dev python3)
fi

missing=()
for package in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "scripts/deps.sh: missing Debian packages, and installing them needs root or sudo:" \
      "run this as root or as a user who may use sudo, or have them installed with:" \
      "apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
  # Asked once, before apt: sudo may want a password and have no terminal
  # to ask it on, or refuse this user.
  if ! refused=$(sudo true 2>&1 </dev/null); then
    echo "scripts/deps.sh: missing Debian packages, and sudo refused to install them ($(tail -n 1 <<<"$refused")):" \
      "have them installed with: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
mkdir -p "$(dirname "$log")"
noun=packages
[ ${#missing[@]} -ne 1 ] || noun=package
echo "installing ${#missing[@]} Debian $noun (apt's output: build/apt.log): ${missing[*]}" >&2
# Through env, so that sudo, which clears the environment, passes it on:
# debconf asks no question then.
if ! { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update &&
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; } \
  >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "scripts/deps.sh: apt-get failed; its whole output is in build/apt.log" >&2
  exit 1
fi
