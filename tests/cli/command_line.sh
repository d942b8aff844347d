#!/bin/sh
# The command-line tool as a new user meets it, command by command: help, bad
# options and values, and the node files a user hands it (missing, a folder,
# empty, text, and the same artwork with LF, CR LF and CR line ends), and SVG
# drawings in place of node files. Each row
# checks the exit status, which stream holds the answer (the other one stays
# empty) and the answer's key words.
#   command_line.sh linux TRIMLINE WORKDIR
#   command_line.sh wine  TRIMLINE.EXE WORKDIR WINE_RUN
# Run it inside a network namespace of its own: "discover" and "ports" must not
# search, but if they did, nothing could leave.
set -u
mode="$1" program="$2" work="$3" wine_run="${4:-}"
. "$(dirname "$0")/../common/program_rows.sh"
program_env
mkdir -p "$work/folder"

# row NAME STATUS STREAM KEYS ARGS...: STREAM (out or err) holds every text of
# KEYS (separated by "|"), the other stream is empty.
row() {
  name="$1" status="$2" stream="$3" keys="$4"
  shift 4
  run_program "$@"
  # Line ends as a Windows console writes them, too.
  tr -d '\r' <"$work/out" >"$work/stdout"
  tr -d '\r' <"$work/err" >"$work/stderr"
  if [ "$stream" = out ]; then other=stderr; else other=stdout; fi
  bad=""
  [ "$got" = "$status" ] || bad="exit $got, wanted $status"
  lacking "$work/std$stream" "std$stream" "$keys"
  [ -s "$work/$other" ] && bad="$bad; $other is not empty"
  outcome "$name"
}

# One 10 by 7.12 inch outline, written with each line end; a file with no
# record, one of text, and random bytes.
line_ends() {
  printf "0 0 0 0 0 0 0 0 1 0 0$1""10 0 0 0 0 0 0 0 2 0 0$1""10 7.12 0 0 0 0 0 0 3 0 255$1"
}
line_ends '\n' >"$work/lf.dat"
line_ends '\r\n' >"$work/crlf.dat"
line_ends '\r' >"$work/cr.dat"
: >"$work/empty.dat"
printf 'hello world\n' >"$work/text.dat"
awk 'BEGIN { srand(7); for (i = 0; i < 4000; i++) printf "%c", int(rand() * 256) }' >"$work/binary.dat"

# The whole tool.
row "--version" 0 out "trimline " --version
row "--help" 0 out "usage: trimline COMMAND|preview [NODEFILE]|Exit status: 0 done, 1 failed" --help
row "help COMMAND" 0 out "usage: trimline dump" help dump
row "no command" 2 err "usage: trimline COMMAND"
row "unknown command" 2 err "trimline: unknown command 'frob'" frob
row "unknown option" 2 err "trimline: unknown option '--frob'" --frob

# Help never runs the command: no file is read, no search is made.
for c in preview cut dump demo height ports discover import; do
  row "$c --help" 0 out "usage: trimline $c|Exit status: 0 done, 1 failed (the cause on standard error), 2 usage error" \
    "$c" --help
  row "$c with an unknown option" 2 err "trimline $c: unknown option '--bogus'|Try 'trimline $c --help'" \
    "$c" --bogus
done
row "preview --help after other arguments" 0 out "usage: trimline preview" preview "$work/missing.dat" --help
for c in ports discover; do
  row "$c with an argument" 2 err "trimline $c: unexpected argument 'now'" "$c" now
done

# Bad values and arguments, named.
row "preview with two files" 2 err "trimline preview: unexpected argument '$work/cr.dat'" \
  preview "$work/lf.dat" "$work/cr.dat"
row "--origin without a value" 2 err "trimline preview: --origin needs a value" preview --origin
row "--origin with a bad corner" 2 err "trimline dump: --origin wants ul, ll, ur or lr, not \"up\"" \
  dump "$work/lf.dat" --origin=up
row "--size that is no size" 2 err "trimline preview: --size wants WxH" preview "$work/lf.dat" --size 12
row "an option given twice" 2 err "trimline preview: --origin is given twice" \
  preview "$work/lf.dat" --origin ul --origin ll
row "a flag with a value" 2 err "trimline cut: --yes takes no value" cut --queue Q --yes=no
row "cut without a queue" 2 err "trimline cut: cut needs --queue NAME" cut "$work/lf.dat"
row "cut --height that is no number" 2 err "trimline cut: --height wants the media height" \
  cut --queue Q --height 12cm
row "height without a port" 2 err "trimline height: --port NAME is needed" height
row "height --timeout that is no number" 2 err "trimline height: --timeout wants seconds" \
  height --port COM9 --timeout soon

# The node files. The cut goes through the queue the system offers while none
# is defined (Linux); under Wine there is no cutter queue, so it stops there.
for c in preview dump demo cut; do
  r() { name="$1" status="$2" stream="$3" keys="$4" file="$5"
        if [ "$c" = cut ]; then row "$c: $name" "$status" "$stream" "$keys" cut "$file" --queue "Trimline Cutter"
        else row "$c: $name" "$status" "$stream" "$keys" "$c" "$file"; fi; }
  r "missing file" 1 err "trimline $c: cannot read |missing.dat: No such file or directory" "$work/missing.dat"
  r "a folder" 1 err "trimline $c: cannot read |folder: Is a directory" "$work/folder"
  [ "$c" = cut ] && [ "$mode" = wine ] && continue
  r "empty file" 1 err "trimline $c: no artwork in |empty.dat" "$work/empty.dat"
  r "text" 1 err "trimline $c: |no artwork in |text.dat: line 1 is not a node record|\"hello world\"" "$work/text.dat"
  r "binary file" 1 err "trimline $c: |no artwork in |binary.dat: line 1 is not a node record" "$work/binary.dat"
  for f in lf crlf cr; do
    case "$c" in
      preview) keys="Preview size (|3 segments" ;;
      dump) keys="$(printf 'vnum\ttyp')|$(printf '3\t0\t')|$(printf '\t255')" ;;
      demo) keys="Preview size (|3 segments|preview picture: " ;;
      cut) keys="3 segments|cut sent to Trimline Cutter: written to $work/home/Documents/" ;;
    esac
    r "$f file" 0 out "$keys" "$work/$f.dat"
    # Without the file names (the cut file's holds the time).
    sed -e 's/ written to .*//' -e '/^node file: /d' -e '/^preview picture: /d' "$work/stdout" >"$work/$f.answer"
  done
  # Every line end reads the same artwork.
  for f in crlf cr; do
    cmp -s "$work/lf.answer" "$work/$f.answer" && continue
    failures=$((failures + 1))
    echo "FAIL $c: the $f file answers otherwise than the lf file"
    diff "$work/lf.answer" "$work/$f.answer"
  done
done

# SVG drawings: the same 10 by 7.12 inch outline as a closed rectangle, one
# with only text, and a damaged one. The Windows build reads node files only.
printf '<svg xmlns="http://www.w3.org/2000/svg" width="10in" height="7.12in"><rect width="960" height="683.52"/></svg>' >"$work/frame.svg"
printf '<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="1in"><text>SALE</text></svg>' >"$work/words.svg"
printf '<svg xmlns="http://www.w3.org/2000/svg"><rect' >"$work/damaged.svg"
row "import without a drawing" 2 err "trimline import: import needs the drawing" import -o "$work/x.dat"
if [ "$mode" = linux ]; then
  row "import -o" 0 out "imported $work/frame.svg: 1 paths, 5 segments, page 254.00 x 180.85 mm|node file: $work/frame.dat" \
    import "$work/frame.svg" -o "$work/frame.dat"
  row "preview of the imported node file" 0 out "Preview size (10.00,7.12) inches|5 segments" preview "$work/frame.dat"
  row "import to the window's node file" 0 out "node file: $TMPDIR/CorelTemp.dat" import "$work/frame.svg"
  row "preview of the default node file after an import" 0 out "Preview size (10.00,7.12) inches|5 segments" preview
  row "preview of a drawing" 0 out "Preview size (10.00,7.12) inches|5 segments" preview "$work/frame.svg"
  row "dump of a drawing" 0 out "$(printf '5\t0\t')" dump "$work/frame.svg"
  row "cut of a drawing" 0 out "5 segments|cut sent to Trimline Cutter" cut "$work/frame.svg" --queue "Trimline Cutter"
  row "import of a drawing with only text" 1 err \
    "trimline import: no outlines in $work/words.svg: skipped 1 text (convert text to paths first)" import "$work/words.svg"
  row "preview of a damaged drawing" 1 err "trimline preview: cannot read $work/damaged.svg: not a readable SVG drawing" \
    preview "$work/damaged.svg"
  row "import of a missing drawing" 1 err "trimline import: cannot read $work/none.svg: No such file" import "$work/none.svg"
  for f in "$work/tmp/trimline-"*"-import.dat"; do
    [ -e "$f" ] && { failures=$((failures + 1)); echo "FAIL a drawing's node file was left behind: $f"; }
  done
  rm -f "$TMPDIR/CorelTemp.dat"
else
  row "import in the Windows build" 1 err "trimline import: this build reads node files only" import "$work/frame.svg"
  row "preview of a drawing in the Windows build" 1 err "trimline preview: this build reads node files only" \
    preview "$work/frame.svg"
fi

# The default node file, named as this system names it.
if [ "$mode" = linux ]; then
  row "preview of the default node file" 1 err "trimline preview: cannot read $TMPDIR/CorelTemp.dat: No such file" preview
fi

# The preview follows the placement the cut runs with, and a cut (with its own
# corner and queue) changes nothing a later preview shows.
if [ "$mode" = linux ]; then
  for origin in "" ul; do
    rm -f "$TRIMLINE_HIVE"*  # fresh settings
    set -- "$work/cr.dat" ${origin:+--origin $origin}
    row "preview before a cut${origin:+, --origin $origin}" 0 out \
      "placement: the driver defaults of queue \"Trimline Cutter\"" preview "$@" --png "$work/before.png"
    grep -v "^preview picture: " "$work/stdout" >"$work/before"
    row "cut --origin lr" 0 out "cut sent to Trimline Cutter" cut "$work/cr.dat" --queue "Trimline Cutter" --origin lr
    row "cut${origin:+ --origin $origin}" 0 out "cut sent to Trimline Cutter" cut --queue "Trimline Cutter" "$@"
    label=$(grep "^Preview size" "$work/stdout")
    row "preview after the cuts${origin:+, --origin $origin}" 0 out "$label" preview "$@" --png "$work/after.png"
    grep -v "^preview picture: " "$work/stdout" >"$work/after"
    if ! cmp -s "$work/before" "$work/after" || ! cmp -s "$work/before.png" "$work/after.png"; then
      failures=$((failures + 1))
      echo "FAIL preview${origin:+ --origin $origin} differs after a cut"
      diff "$work/before" "$work/after"
    fi
  done
fi

tally
