#!/usr/bin/env bash
# Type-checks and builds the page into ui/dist when a file it is built from is newer
# than the last build; otherwise does nothing. ui/dist is shared, so builds take turns.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-path.sh
stamp=ui/dist/.zembra-built
inputs=(ui/src ui/public ui/index.html ui/package.json ui/package-lock.json ui/tsconfig.json ui/vite.config.ts)
if [ ! -f "$stamp" ] || [ -n "$(find "${inputs[@]}" -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  (cd ui && flock /tmp/zembra-ui-build.lock sh -c 'npm run build && touch dist/.zembra-built')
fi
