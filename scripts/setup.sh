#!/usr/bin/env bash
# Shared set-up of the two README commands: install the Debian packages the
# project needs (only those missing), configure and build.
# Environment: PK_BUILD_DIR (default build), PK_BUILD_TYPE (default
# RelWithDebInfo), PK_WERROR and PK_SANITIZE (ON/OFF, default OFF),
# PK_FOR_TESTS (1: also what the tests need), PK_JOBS (parallel jobs of the
# build and the tests, default one per processor).
set -euo pipefail

PK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PK_BUILD_DIR="${PK_BUILD_DIR:-$PK_ROOT/build}"
case "$PK_BUILD_DIR" in /*) ;; *) PK_BUILD_DIR="$PK_ROOT/$PK_BUILD_DIR" ;; esac
PK_JOBS="${PK_JOBS:-$(nproc)}"
export PK_ROOT PK_BUILD_DIR PK_JOBS

PK_PACKAGES=(
  cmake make g++ pkg-config
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools
  libqt5serialport5-dev libssl-dev
  # Qt's own translations: standard buttons, menus and dialogs in the
  # window's language.
  qttranslations5-l10n
)
# The tests' Windows syntax check (scripts/check_windows.sh) needs the
# MinGW-w64 cross compiler; running the program does not.
if [ "${PK_FOR_TESTS:-0}" = 1 ]; then
  PK_PACKAGES+=(g++-mingw-w64-x86-64-posix)
fi

pk_install_packages() {
  local missing=()
  for p in "${PK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "error: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

pk_build() {
  cmake -S "$PK_ROOT" -B "$PK_BUILD_DIR" \
    -DCMAKE_BUILD_TYPE="${PK_BUILD_TYPE:-RelWithDebInfo}" \
    -DPK_WERROR="${PK_WERROR:-OFF}" -DPK_SANITIZE="${PK_SANITIZE:-OFF}" >/dev/null
  cmake --build "$PK_BUILD_DIR" --parallel "$PK_JOBS"
}

pk_install_packages
pk_build
