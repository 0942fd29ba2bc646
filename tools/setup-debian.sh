#!/usr/bin/env bash
# Installs the Debian packages of tools/debian-packages.txt that are missing. Nothing else is
# downloaded. Fails loudly, with the reason, when it cannot install them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
while read -r pkg; do
  case $pkg in ''|'#'*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < "$here/debian-packages.txt"

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing missing Debian packages: ${missing[*]}"
if ! command -v apt-get >/dev/null; then
  echo "setup: FAILED: apt-get not found; this set-up needs Debian 12 or a Debian-based system." >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    sudo=(sudo)
  else
    echo "setup: FAILED: not root and no sudo; install these packages as root: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
# Another package job (an unattended upgrade, a second set-up) holds apt's locks for a while: wait
# for them up to ten minutes instead of failing at once.
if ! "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq; then
  echo "setup: FAILED: apt-get update did not succeed (is a Debian mirror reachable?)" >&2
  exit 1
fi
if ! "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "setup: FAILED: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
