#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. Quick when all are present.
#   scripts/install-deps.sh          the build and the tests (make test)
#   scripts/install-deps.sh fuzz     also the fuzzing toolchain (clang, libFuzzer), for .ci/fuzz
#   scripts/install-deps.sh clang    also clang and its sanitizer runtimes, for .ci/run's sanitizer builds
#   scripts/install-deps.sh format   also clang-format, for scripts/check-format.sh
# Needs root or sudo when something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ lld make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libhidapi-dev
  python3 python3-olefile libgsf-bin
  qt6-base-dev libxcb1-dev
  xvfb openbox x11-utils xdotool
  dpkg-dev desktop-file-utils
)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
CLANG_PACKAGES=(clang libclang-rt-14-dev)
FORMAT_PACKAGES=(clang-format)

for extra in "$@"; do
  case "$extra" in
    fuzz) PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
    clang) PACKAGES+=("${CLANG_PACKAGES[@]}") ;;
    format) PACKAGES+=("${FORMAT_PACKAGES[@]}") ;;
    *)
      echo "install-deps.sh: unknown set \"$extra\" (known: fuzz, clang, format)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: these packages are missing and installing them needs root or sudo: ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
