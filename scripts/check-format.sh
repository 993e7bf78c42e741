#!/usr/bin/env bash
# Lists the .h and .cpp files that the repository's .clang-format would change, and fails when
# there is one. Uses clang-format 14 (scripts/install-deps.sh format installs it).
#   scripts/check-format.sh            every tracked .h/.cpp
#   scripts/check-format.sh FILE...    those files
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$tool" ] || { echo "check-format: clang-format is not installed (scripts/install-deps.sh format)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
fi
# Each file's first violation names it ("FILE:LINE:COL: error: ...").
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -r -n 64 -P "$(nproc)" "$tool" --dry-run --Werror --ferror-limit=1 2>&1) || true
unformatted=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' | sort -u)
if [ -z "$unformatted" ] && printf '%s\n' "$report" | grep -q .; then
  echo "check-format: clang-format failed:" >&2
  printf '%s\n' "$report" >&2
  exit 2
fi
if [ -n "$unformatted" ]; then
  echo "Not clang-format clean (clang-format -i FILE fixes it):"
  echo "$unformatted"
  exit 1
fi
echo "check-format: ${#files[@]} files clean"
