#!/usr/bin/env bash
# Compiles the code that only Windows builds (the *_win.cpp files and every
# source with a Q_OS_WIN or _WIN32 branch) with the MinGW-w64 cross compiler
# against the Debian Qt headers, syntax only: a compile error on the Windows
# road fails here although nothing can be linked or run for Windows.
# The cross compiler comes with scripts/test.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cxx=x86_64-w64-mingw32-g++-posix
if ! command -v "$cxx" >/dev/null; then
  echo "error: $cxx is missing; scripts/test.sh installs it (Debian package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

# The project's own definitions, as CMakeLists.txt sets them for every target.
defs=$(sed -n 's/^add_compile_definitions(\(.*\))$/\1/p' CMakeLists.txt)
if [ -z "$defs" ]; then
  echo "error: no add_compile_definitions(...) line found in CMakeLists.txt" >&2
  exit 1
fi
flags=(-std=c++17 -fsyntax-only -Wall -Wextra -Werror -I.)
for d in $defs; do flags+=("-D$d"); done
# Qt's headers as system headers: their own warnings are not ours.
for f in $(pkg-config --cflags Qt5Core Qt5Gui Qt5Widgets Qt5SerialPort); do
  case "$f" in
    -I*) flags+=(-isystem "${f#-I}") ;;
    *) flags+=("$f") ;;
  esac
done

mapfile -t files < <({
  find app bitstream catalog link store -name '*_win.cpp'
  grep -rlE --include='*.cpp' 'Q_OS_WIN|_WIN32' app bitstream catalog link store
} | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "error: no Windows-only code found to check" >&2
  exit 1
fi

failed=0
for src in "${files[@]}"; do
  if "$cxx" "${flags[@]}" "$src"; then
    echo "windows syntax ok: $src"
  else
    echo "windows syntax FAILED: $src" >&2
    failed=1
  fi
done
exit $failed
