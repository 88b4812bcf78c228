#!/usr/bin/env bash
# Runs the page-script tests (bridge script and startup page) in Debian's Chromium.
# Installs nothing: the npm dependencies come from `npm ci` at the repository root.
set -euo pipefail
radice="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$radice"
if [ ! -d node_modules/playwright-core ]; then
  echo "esegui.sh: node_modules/playwright-core is missing; run 'npm ci' at the repository root" >&2
  exit 1
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "esegui.sh: /usr/bin/chromium is missing (Debian package chromium)" >&2
  exit 1
fi
exec node --test tests/pagine/
