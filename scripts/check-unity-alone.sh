#!/usr/bin/env bash
# Compiles each source of the test unity units alone, syntax only, with its unit's flags from
# compile_commands.json: a test file that builds only after the files before it in its unit
# (a header it does not include, a name a using-directive of another file brought in) fails
# here, before a change of the unit's members breaks the build for someone else.
#   scripts/check-unity-alone.sh [-C BUILD] [-j JOBS]
# BUILD is `build` unless told; a configured tree is enough (the configure writes the units).
set -euo pipefail
build=build
jobs=$(nproc)
while [ $# -gt 0 ]; do
    case "$1" in
    -C) build=${2:?build folder}; shift 2 ;;
    -j) jobs=${2:?job count}; shift 2 ;;
    *) echo "check-unity-alone: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -f "$build/compile_commands.json" ] || { echo "check-unity-alone: no compile_commands.json in $build" >&2; exit 2; }

python3 - "$build" "$jobs" <<'EOF'
import concurrent.futures, json, os, re, shlex, subprocess, sys

build, jobs = sys.argv[1], int(sys.argv[2])
member = re.compile(r'^#include "(.+\.cpp)"$')
checks = []  # (directory, argv, source)
firsts = 0
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    unit = entry["file"]
    if not re.search(r"/Unity/unity_\d+_cxx\.cxx$", unit):
        continue
    if not os.path.exists(unit):
        sys.exit("check-unity-alone: no %s; configure the build again" % unit)
    argv = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    flags, skip = [], False
    for arg in argv[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True
        elif arg != unit:
            flags.append(arg)
    # The first member of a unit has nothing before it: the build compiled it alone already.
    members = [m.group(1) for m in map(member.match, (line.strip() for line in open(unit))) if m]
    firsts += 1 if members else 0
    for source in members[1:]:
        checks.append((entry["directory"], [argv[0]] + flags + ["-fsyntax-only", source], source))

def check(item):
    directory, argv, source = item
    run = subprocess.run(argv, cwd=directory, capture_output=True, text=True)
    return source, run.returncode, run.stdout + run.stderr

failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for source, code, output in pool.map(check, checks):
        if code != 0:
            failed += 1
            print("== %s does not compile alone" % os.path.relpath(source), file=sys.stderr)
            print(output, file=sys.stderr, end="")
print("%d of %d test sources of the unity units compile alone (and %d first in their units)"
      % (len(checks) - failed, len(checks), firsts))
sys.exit(1 if failed else 0)
EOF
