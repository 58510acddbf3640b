#!/usr/bin/env bash
# Takes the README's pictures of the window: each page in English and in
# Chinese, in a virtual X server with a window manager, from a fresh config
# folder. Needs the Debian packages xvfb, xauth, openbox, xdotool,
# imagemagick and fonts-noto-cjk.
#   bash docs/make_screenshots.sh [path/to/pkmanager]
set -euo pipefail
missing=()
for need in xvfb-run:xvfb xauth:xauth openbox:openbox xdotool:xdotool import:imagemagick; do
  command -v "${need%%:*}" >/dev/null || missing+=("${need#*:}")
done
case "$(fc-list :lang=zh family)" in *"Noto Sans CJK"*) ;; *) missing+=(fonts-noto-cjk) ;; esac
if [ ${#missing[@]} -gt 0 ]; then
  echo "error: install the Debian packages ${missing[*]}" >&2
  exit 1
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$(realpath "${1:-$root/build/bin/pkmanager}")"
out="$root/docs"

shoot() { # language
  local lang="$1" cfg
  cfg="$(mktemp -d)"
  mkdir -p "$cfg/QUARN"
  printf '[General]\nLanguage=%s\nAESFSFILE=/home/ada/designs/led_matrix.fs\n' "$lang" \
    > "$cfg/QUARN/Programmer.conf"
  XDG_CONFIG_HOME="$cfg" BIN="$bin" OUT="$out" LANG_TAG="$lang" \
    xvfb-run -a -s "-screen 0 1024x800x24" bash -c '
      set -euo pipefail
      openbox >/dev/null 2>&1 &
      sleep 1
      "$BIN" >/dev/null 2>&1 &
      app=$!
      wid="$(xdotool search --sync --onlyvisible --class pkmanager | head -1)"
      sleep 1.5
      import -frame -window "$wid" "$OUT/window-configuration-$LANG_TAG.png"
      xdotool windowactivate --sync "$wid" key ctrl+Tab
      sleep 0.8
      import -frame -window "$wid" "$OUT/window-firmware-$LANG_TAG.png"
      kill "$app"; wait "$app" 2>/dev/null || true'
  rm -rf "$cfg"
}

shoot en
shoot zh_CN
ls -l "$out"/window-*.png
