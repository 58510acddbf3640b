#!/usr/bin/env bash
# Set up, build and run every test.
set -euo pipefail
PK_FOR_TESTS=1
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$PK_BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$PK_JOBS" "$@"
