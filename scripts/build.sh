#!/usr/bin/env bash
# Configures and builds Varnel into build/ (warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_WERROR=ON "$@" >/dev/null
cmake --build build -j"$(nproc)"
