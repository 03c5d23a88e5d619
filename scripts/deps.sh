#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs with apt-get the Debian packages that the build and the tests need
# and this machine lacks; does nothing when every one is there. Installing
# needs root or sudo; without either it stops, naming what is missing.
# Usage: scripts/deps.sh [PACKAGE...]   (default: the native build and tests)
set -euo pipefail

packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  packages=(cmake make g++ binutils libgtest-dev)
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
fi
echo "installing: ${missing[*]}" >&2
# Through env, so that sudo, which clears the environment, passes it on:
# debconf asks no question then.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
