#!/usr/bin/env bash
# Installs the Debian packages that building and testing vorlo need, only those that are
# missing. Runs as root (or through sudo); `apt-get update` runs once, and only when something
# has to be installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config python3 git
  clang-19 libclang-rt-19-dev
  libsqlite3-dev libpq-dev libssl-dev libargon2-dev libboost-dev libnghttp2-dev
  libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libre2-dev libutf8proc-dev
  tzdata libarchive-dev zlib1g-dev libexpat1-dev libpng-dev libjpeg62-turbo-dev
  libqrencode-dev libharfbuzz-dev fonts-liberation2 libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql poppler-utils qpdf pebble curl
  python3-geojson
  python3-jsonschema
  python3-yaml
  chromium chromium-headless-shell
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The web applications build with the machine's Node.js (Debian's is too old); without it the
# executable serves a placeholder page and the web suites do not run.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: Node.js >= 20.19 with npm is not installed: the web applications will not be built" >&2
elif ! node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "setup: Node.js $(node --version) is older than 20.19: the web applications will not be built" >&2
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
