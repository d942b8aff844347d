#!/bin/sh
# Installs the Linux build into a staging root as `cmake --install` does for a
# user, runs the installed programs from there, then builds the .deb and has
# lintian check it. Run inside a network namespace of its own: the window
# program searches the LAN at start.
#   install_test.sh BUILD_DIR WORK_DIR SOURCE_DIR
set -eu
build="$1" work="$2" src="$3"
rm -rf "$work"
mkdir -p "$work"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
usr="$root/usr"
lib="$usr/lib/trimline"
doc="$usr/share/doc/trimline"

# The programs with their pictures beside them, reached through links in bin.
for p in trimline trimline-gui; do
  [ -f "$lib/$p" ] && [ ! -L "$lib/$p" ] && [ -x "$lib/$p" ] || bad "$lib/$p is no program"
  [ -L "$usr/bin/$p" ] && [ "$(readlink -f "$usr/bin/$p")" = "$(readlink -f "$lib/$p")" ] ||
    bad "bin/$p is no link to lib/trimline/$p"
  case "$(readlink "$usr/bin/$p")" in
    /*) bad "bin/$p links by an absolute path, which leaves the staging root" ;;
  esac
done
for pic in "Edge Top" "Edge Bottom" "Edge Left" "Edge Right" \
           "MaterialFlow ul" "MaterialFlow ll" "MaterialFlow ur" "MaterialFlow lr"; do
  cmp -s "$lib/$pic.bmp" "$build/pictures/$pic.bmp" ||
    bad "picture '$pic.bmp' is not beside the programs"
done

# The desktop entry starts an installed program and names an installed icon.
entry="$usr/share/applications/trimline.desktop"
desktop-file-validate "$entry" || bad "desktop-file-validate rejects $entry"
exec_prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -n "$exec_prog" ] &&
  [ "$(readlink -f "$usr/bin/$exec_prog")" = "$(readlink -f "$lib/trimline-gui")" ] ||
  bad "the desktop entry's Exec '$exec_prog' is not the installed window program"
[ -n "$icon" ] && [ -s "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
  bad "no scalable icon '$icon'"
for png in "$usr"/share/icons/hicolor/*x*/apps/"$icon".png; do
  [ -f "$png" ] || { bad "no fixed-size icon '$icon'"; break; }
  size=$(basename "$(dirname "$(dirname "$png")")")
  [ "$(identify -format %wx%h "$png")" = "$size" ] || bad "$png is not $size"
done

# The Inkscape extension where Inkscape looks for it; the programs it reads
# (one for each .inx) are there, and its Python is valid.
ext="$usr/share/inkscape/extensions"
for inx in trimline_output trimline_cut; do
  python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$ext/$inx.inx" 2>/dev/null ||
    bad "no valid $ext/$inx.inx"
  for py in $(sed -n 's/.*<[a-z]*[^>]*>\([a-z_]*\.py\)<.*/\1/p' "$ext/$inx.inx"); do
    python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' "$ext/$py" 2>/dev/null ||
      bad "the extension's $py is missing or invalid"
  done
done

for f in README.md copyright examples/sample.dat; do
  [ -s "$doc/$f" ] || bad "no $doc/$f"
done
gzip -t "$doc/changelog.Debian.gz" || bad "no compressed changelog in $doc"

# The installed command-line tool, with every folder it writes in scratch.
scratch="$work/scratch"
mkdir -p "$scratch/home" "$scratch/config" "$scratch/tmp"
run() {
  env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" \
    TMPDIR="$scratch/tmp" TRIMLINE_HIVE="$scratch/hive.db" timeout 60 "$@"
}
run "$usr/bin/trimline" --help >"$work/help.txt" 2>&1 ||
  bad "trimline --help failed: $(cat "$work/help.txt")"
grep -q "^  demo " "$work/help.txt" || bad "trimline --help lists no commands"
# Each command the tool lists has its entry in the tool's manual page.
for m in trimline trimline-gui; do
  gzip -t "$usr/share/man/man1/$m.1.gz" || bad "no manual page $m(1)"
done
for c in $(sed -n 's/^  \([a-z][a-z]*\).*/\1/p' "$work/help.txt"); do
  gzip -dc "$usr/share/man/man1/trimline.1.gz" | grep -q "^\.BR\{0,1\} $c\( \|\$\)" ||
    bad "the manual page trimline(1) lacks the command '$c'"
done
if run "$usr/bin/trimline" demo "$doc/examples/sample.dat" >"$work/demo.txt" 2>&1; then
  [ "$(identify -format %m "$scratch/tmp/trimline-preview.png" 2>/dev/null)" = PNG ] ||
    bad "trimline demo left no preview picture"
  cut=$(ls "$scratch/home/Documents/"*.plt 2>/dev/null | head -n 1)
  [ -n "$cut" ] && grep -q "^IN;.*PD" "$cut" || bad "trimline demo wrote no HP-GL cut file"
else
  bad "trimline demo failed: $(cat "$work/demo.txt")"
fi

# The installed window program finds its pictures through its link in bin:
# its main window shows the edge marks and the material-flow picture.
sh "$src/tests/e2e/gui_snapshot.sh" qt "$usr/bin/trimline-gui" "$work/gui" \
  "$src/samples/sample.dat" ||
  bad "the installed window program's main window lacks its pictures"

# The .deb holds what the install puts in place, and lintian finds no error.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
set -- "$work"/deb/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: cpack made no single .deb: $*"; exit 1; }
deb="$1"
echo "package: $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = trimline ] || bad "the package is not named trimline"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libqt6widgets6 libsqlite3-0; do
  case "$depends" in *"$d "*|*"$d,"*|*"$d") ;; *) bad "Depends lacks $d: $depends" ;; esac
done
(cd "$root" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort) >"$work/installed.txt"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^[^.]*\.\//, ""); sub(/ -> .*/, ""); print}' |
  sort >"$work/packaged.txt"
diff "$work/installed.txt" "$work/packaged.txt" >"$work/files.diff" ||
  bad "the .deb's files differ from the install's (< install, > .deb): $(cat "$work/files.diff")"
dpkg-deb -x "$deb" "$work/debroot"
for p in trimline trimline-gui; do
  file -L "$work/debroot/usr/lib/trimline/$p" | grep -q ", stripped" ||
    bad "$p in the .deb is not stripped"
done
run "$work/debroot/usr/bin/trimline" --help >/dev/null 2>&1 ||
  bad "the packaged trimline does not run"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
  bad "lintian rejects the .deb"
cat "$work/lintian.txt"
exit $fail
