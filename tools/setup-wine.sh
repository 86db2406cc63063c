#!/usr/bin/env bash
# Installs Debian's Wine with its 32-bit part (the module is a 32-bit Windows
# DLL), which needs the i386 architecture.  Safe to run again: it only calls
# apt-get when something is missing.  Fails, with a message, when Wine cannot
# be installed; callers do not skip silently.
set -euo pipefail

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

if installed wine && installed wine32:i386 && command -v wine >/dev/null 2>&1; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture for 32-bit Wine"
  $sudo dpkg --add-architecture i386
fi
echo "Installing: wine wine32:i386"
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends wine wine32:i386; }; then
  echo "setup-wine: Wine (wine, wine32:i386) could not be installed" >&2
  exit 1
fi
command -v wine >/dev/null 2>&1 || { echo "setup-wine: no wine command after the install" >&2; exit 1; }
