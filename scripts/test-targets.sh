#!/usr/bin/env bash
# The build targets of the tests that carry a label: the executables ctest runs for
# `ctest -L REGEX` in a built tree, one target a line. A sanitizer build then builds only these
# (cmake --build B --target ...), and a new test with the label is in it without a list to keep.
#   scripts/test-targets.sh BUILD REGEX
# Fails when a test is not run by an executable of the build tree (a script, say): its target
# cannot be told, and such a test would be missed.
set -euo pipefail
build=${1:?build folder}
regex=${2:?label regex}
(cd "$build" && ctest -N -L "$regex" --show-only=json-v1) | python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
targets, bad = set(), []
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or [""]
    program = os.path.realpath(command[0]) if command[0] else ""
    if test["name"].endswith("_NOT_BUILT") or not program.startswith(build + os.sep):
        bad.append(test["name"])
    else:
        targets.add(os.path.basename(program))
if bad:
    sys.exit("test-targets: no target of the build runs " + ", ".join(sorted(bad)[:5]))
if not targets:
    sys.exit("test-targets: no test carries a label matching " + sys.argv[2])
print("\n".join(sorted(targets)))
' "$build" "$regex"
