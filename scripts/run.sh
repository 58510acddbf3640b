#!/usr/bin/env bash
# Set up, build and start the manager.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$PK_BUILD_DIR/bin/pkmanager" "$@"
