#!/usr/bin/env bash
# CI's Windows part: installs the cross compiler and Wine when missing,
# then configures, builds and tests the Windows build under Wine, and makes
# its install folder. The preset's tests keep one Wine server up and run in
# parallel, as for anyone who runs the README's command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/install-windows-deps.sh
start=$(date +%s)
cmake --preset windows -DCFDLINK_WERROR=ON >/dev/null  # warnings are errors in CI; also makes the build's own Wine prefix
cmake --workflow --preset windows
cmake --install build/windows >/dev/null
echo "Windows workflow under Wine: $(( $(date +%s) - start )) s"
