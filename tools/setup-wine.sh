#!/usr/bin/env bash
# Installs Debian's Wine with its 32-bit part (the module is a 32-bit Windows
# DLL), which needs the i386 architecture.  Safe to run again: it only calls
# apt-get when something is missing.  Fails, with a message, when Wine cannot
# be installed; callers do not skip silently.  Quiet: one line on the
# terminal, apt's output in build/setup-wine.log (its end on a failure).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/common.sh

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

if installed wine && installed wine32:i386 && command -v wine >/dev/null 2>&1; then
  exit 0
fi

install() {
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture for 32-bit Wine"
    $sudo dpkg --add-architecture i386
  fi
  echo "Installing: wine wine32:i386"
  $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends wine wine32:i386
}
[ -n "$sudo" ] && { $sudo -n true 2>/dev/null || sudo -v; }  # ask for the password before the output goes to the log
if ! quiet_step "installing Wine (wine, wine32:i386)" build/setup-wine.log install; then
  echo "setup-wine: Wine (wine, wine32:i386) could not be installed" >&2
  exit 1
fi
command -v wine >/dev/null 2>&1 || { echo "setup-wine: no wine command after the install" >&2; exit 1; }
