#!/usr/bin/env bash
# The compile units an edit of FILE... rebuilds in a built tree: every object whose recorded
# dependencies (`ninja -t deps`, the compiler's own list of the headers it read) hold one of the
# files, and the Qt moc steps that read them. `ninja -n` cannot tell it: the re-check of the
# source globs (CONFIGURE_DEPENDS) keeps the manifest dirty, so a dry run stops there.
#   scripts/what-rebuilds.sh [-C BUILD] [-v] FILE...
# BUILD is `build` unless told; -v lists the units as well. Needs one full build of the tree
# (a unit never compiled has no recorded dependencies). Nothing is touched or built.
set -euo pipefail
build=build
verbose=0
while [ $# -gt 0 ]; do
    case "$1" in
    -C) build=${2:?build folder}; shift 2 ;;
    -v) verbose=1; shift ;;
    --) shift; break ;;
    -*) echo "what-rebuilds: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: scripts/what-rebuilds.sh [-C BUILD] [-v] FILE..." >&2; exit 2; }
[ -f "$build/build.ninja" ] || { echo "what-rebuilds: no build.ninja in $build" >&2; exit 2; }
for file in "$@"; do
    [ -e "$file" ] || { echo "what-rebuilds: no file $file" >&2; exit 2; }
done

ninja -C "$build" -t deps | python3 -c '
import os, sys
build, verbose, files = os.path.realpath(sys.argv[1]), sys.argv[2] == "1", sys.argv[3:]
wanted = {os.path.realpath(f) for f in files}
resolved = {}
def real(path):
    if path not in resolved:
        resolved[path] = os.path.realpath(os.path.join(build, path))
    return resolved[path]
units, hits, target, hit = 0, [], None, False
def close():
    global units
    if target is None:
        return
    if target.endswith(".o"):
        units += 1
    if hit:
        hits.append(target)
for line in sys.stdin:
    if not line.strip():
        continue
    if not line.startswith(" "):
        close()
        target, hit = line.split(":", 1)[0], False
    elif not hit and real(line.strip()) in wanted:
        hit = True
close()
objects = sorted(t for t in hits if t.endswith(".o"))
others = sorted(t for t in hits if not t.endswith(".o"))
if units == 0:
    sys.exit("what-rebuilds: no recorded dependencies in %s; build it once first" % build)
print("%d of %d compile units" % (len(objects), units) +
      (", and %d moc step%s" % (len(others), "" if len(others) == 1 else "s") if others else ""))
if verbose:
    for t in objects + others:
        print("  " + t)
' "$build" "$verbose" "$@"
