#!/usr/bin/env bash
# Installs what is needed, builds, and starts Zintaro.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/qt/zintaro "$@"
