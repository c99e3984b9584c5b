#!/usr/bin/env bash
# Installs what the build and the tests need on Debian: with apt-get when run
# as root, otherwise it prints the apt-get line to run.
set -euo pipefail

packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev tmux binutils-m68hc1x)
if [[ "${1:-}" == "--tests" ]]; then
  # groff renders the man pages, dpkg-dev's dpkg-shlibdeps finds the .deb's dependencies
  packages+=(clang libclang-rt-14-dev groff-base dpkg-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

line="apt-get install -y ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "missing packages; run as root:" >&2
  echo "  sudo $line" >&2
  exit 1
fi
