#!/usr/bin/env bash
# Makes the Debian package (CPack, as `make package` does) into a scratch folder, unpacks it and
# checks what an installation from it needs: the program, its modules, help and icons, the menu
# entry, the udev rule, a machine hive that registers the modules by their paths below /usr, and
# the dependencies that dpkg-shlibdeps found.
#   check_package.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
set -euo pipefail
src=$1
build=$2
scratch=$3

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "Skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 0
  fi
done

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! (cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log" >&2
  fail "cpack could not make the package"
fi
debs=("$scratch"/out/corvalaquorell_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single corvalaquorell_*.deb in $scratch/out"
deb=${debs[0]}
root=$scratch/root
dpkg-deb -x "$deb" "$root"

# Everything below /usr.
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"

for f in usr/bin/corvalaquorell usr/bin/corvalaquorell-setup usr/bin/quorell-regsvr \
         usr/lib/libquorell_platform.so usr/lib/libquorell_controls.so \
         usr/lib/CorvalaQuorell/Tessivane.so usr/lib/CorvalaQuorell/Parvenne.so \
         usr/lib/CorvalaQuorell/Strellion.so usr/lib/CorvalaQuorell/Murrowin.so \
         usr/share/CorvalaQuorell/machine.reg usr/share/CorvalaQuorell/icons/app.png \
         usr/share/CorvalaQuorell/icons/splash.png usr/share/CorvalaQuorell/help/index.htm \
         usr/share/CorvalaQuorell/help/using_quorell/cqr5101.htm \
         usr/share/applications/corvalaquorell.desktop \
         usr/share/icons/hicolor/scalable/apps/corvalaquorell.svg \
         usr/lib/udev/rules.d/70-corvalaquorell.rules; do
  [ -f "$root/$f" ] || fail "missing in the package: /$f"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/corvalaquorell.png
  [ -f "$png" ] || fail "missing icon: ${size}x${size}"
  # The PNG header's width and height.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done

# The menu entry starts the program by its name, with the theme's icon and no file argument.
desktop=$root/usr/share/applications/corvalaquorell.desktop
grep -qx 'Exec=corvalaquorell' "$desktop" || fail "the desktop entry's Exec is not the program"
grep -qx 'Icon=corvalaquorell' "$desktop" || fail "the desktop entry's Icon is not the theme's icon"
grep -qx 'Type=Application' "$desktop" || fail "the desktop entry is no application"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
else
  echo "note: desktop-file-validate is not installed; the desktop entry was not validated"
fi

# The udev rule names the interface's ids as the program matches them.
hid=$src/network/hid_transport.h
vendor=$(sed -n 's/.*kDefaultUsbVendorId = 0x\([0-9A-Fa-f]\{4\}\);.*/\1/p' "$hid" | tr 'A-F' 'a-f')
product=$(sed -n 's/.*kInterfaceProductId = 0x\([0-9A-Fa-f]\{4\}\);.*/\1/p' "$hid" | tr 'A-F' 'a-f')
[ -n "$vendor" ] && [ -n "$product" ] || fail "the interface's ids were not found in $hid"
rule="SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"$vendor\", ATTRS{idProduct}==\"$product\", TAG+=\"uaccess\""
grep -qxF "$rule" "$root/usr/lib/udev/rules.d/70-corvalaquorell.rules" || fail "the udev rule is not: $rule"

# The machine hive: the installation values, and each module registered where the package puts it.
# (A .reg file ends its lines with CR LF.)
hive=$scratch/machine.reg.txt
tr -d '\r' <"$root/usr/share/CorvalaQuorell/machine.reg" >"$hive"
grep -q '"Product Name"="CorvalaQuorell"' "$hive" || fail "the machine hive lacks the installation values"
for module in Tessivane Parvenne Strellion Murrowin; do
  grep -qxF "@=\"/usr/lib/CorvalaQuorell/$module.so\"" "$hive" || fail "the machine hive does not register /usr/lib/CorvalaQuorell/$module.so"
done
if grep -n '\.so' "$hive" | grep -v '"/usr/lib/CorvalaQuorell/'; then
  fail "the machine hive names a module outside /usr/lib/CorvalaQuorell"
fi
if grep -qF "$scratch" "$hive" || grep -qF "$build" "$hive"; then
  fail "the machine hive names the staging folder"
fi

# The dependencies, from the binaries and for the platform plugin.
info=$(dpkg-deb -I "$deb")
depends=$(printf '%s\n' "$info" | sed -n 's/^ Depends: //p')
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libhidapi-hidraw0 libstdc++6 libc6 qt6-qpa-plugins; do
  case ", $depends," in
    *", $dep "* | *", $dep,"*) ;;
    *) fail "Depends lacks $dep: $depends" ;;
  esac
done
printf '%s\n' "$info" | grep -q '^ Package: corvalaquorell$' || fail "the package is not named corvalaquorell"

# The unpacked program finds its libraries by itself; without a display it says so.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/corvalaquorell" 2>&1 || true)
case "$out" in
  *"needs a graphical display"*) ;;
  *) fail "the packaged program did not start: $out" ;;
esac

echo "Package checked: $(basename "$deb")"
echo "Depends: $depends"
