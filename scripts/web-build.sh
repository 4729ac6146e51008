#!/usr/bin/env bash
# Builds the two web applications for the executable to embed:
#
#   scripts/web-build.sh <out dir> <openapi.yaml> <stamp>
#
# installs the npm packages from web/package-lock.json when the lock file changed since the last
# install, generates the API client's types from the build's own API description, type-checks
# both applications (so an operation that changed shape fails here, not in a user's browser),
# builds them with Vite into <out>/admin and <out>/booking, and touches <stamp>. The build trees
# share web/node_modules, so the whole run holds a lock.
set -euo pipefail

out=$1
yaml=$2
stamp=$3
web=$(cd "$(dirname "$0")/../web" && pwd)
cd "$web"

exec 9>"$web/.build.lock"
flock 9

want=$(sha256sum package-lock.json | cut -d' ' -f1)
marker=node_modules/.vorlo-lock-sha256
if [ ! -f "$marker" ] || [ "$(cat "$marker")" != "$want" ]; then
  echo "web: installing the npm packages of package-lock.json" >&2
  npm ci --no-audit --no-fund --loglevel=error
  mkdir -p node_modules
  echo "$want" >"$marker"
fi

npm run --silent gen-api -- "$yaml"
# The type-check runs on the native TypeScript compiler (the package typescript7): a third of the
# CPU of TypeScript 5.9's, which the API generator and the linter still need and keep.
npm run --silent typecheck

rm -rf "$out.new"
VORLO_WEB_OUT="$out.new" npm run --silent build
rm -rf "$out"
mv "$out.new" "$out"
touch "$stamp"
