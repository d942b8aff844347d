#!/bin/sh
# The command line's plan: the job the built-in driver would send, kept
# instead of sent, with its figures and the knife's path as SVG.
#   plan_command.sh TRIMLINE WORKDIR
# Run it inside a network namespace of its own.
set -u
mode=linux program="$1" work="$2"
. "$(dirname "$0")/../common/program_rows.sh"
program_env
cuts="$XDG_DOCUMENTS_DIR"

# A 2 by 1 inch outline with a 1 by 0.5 inch counter, outline first.
printf '%s\r\n' "0 0 0 0 0 0 0 0 1 0 0" "2 0 0 0 0 0 0 0 2 0 0" "2 1 0 0 0 0 0 0 3 0 0" \
  "0 1 0 0 0 0 0 0 4 0 0" "0 0 0 0 0 0 0 0 5 0 0" \
  "0.5 0.25 0 0 0 0 0 0 1 0 0" "1.5 0.25 0 0 0 0 0 0 2 0 0" "1.5 0.75 0 0 0 0 0 0 3 0 0" \
  "0.5 0.75 0 0 0 0 0 0 4 0 0" "0.5 0.25 0 0 0 0 0 0 5 0 0" >"$work/letter.dat"

# The stand-in file queue of a fresh machine places it. Both outlines are
# closed: 6 and 3 inches of outline and 0.5 mm of overcut each.
run_program plan "$work/letter.dat" --svg "$work/path.svg"
bad=""
[ "$got" = 0 ] || bad="exit $got"
lacking "$work/out" stdout \
  "queue: Trimline Cutter|strokes: 2|lifts: 1 (in place: 0)|knife down: 229.6 mm|travel: |knife path: $work/path.svg"
[ -z "$(ls -A "$cuts")" ] || bad="$bad; the plan sent a job: $(ls "$cuts")"
[ "$(grep -c '<polyline' "$work/path.svg" 2>/dev/null)" = 2 ] || bad="$bad; the SVG does not hold two cuts"
grep -q 'stroke="#d00000"' "$work/path.svg" 2>/dev/null || bad="$bad; the SVG shows no travel"
outcome "plan of a letter with a counter"

# The same job cut: its strokes are the ones the plan counted.
run_program cut --queue "Trimline Cutter" "$work/letter.dat"
bad=""
[ "$got" = 0 ] || bad="exit $got"
job=$(ls "$cuts"/* 2>/dev/null | head -n 1)
[ -n "$job" ] && [ "$(tr ';' '\n' <"$job" | grep -c '^PD')" = 2 ] || bad="$bad; the cut job has not two strokes"
outcome "the cut sends the planned strokes"

# The sample: curves and lines, every stroke a connected path.
run_program plan "$(dirname "$0")/../../samples/sample.dat"
bad=""
[ "$got" = 0 ] || bad="exit $got"
lacking "$work/out" stdout "(in place: 0)"
outcome "plan of the sample"

# Knife settings kept with the queue reach its plan: file order, a weed border
# (one stroke more) and no feed; a bad value is refused and changes nothing.
run_program queue knife "trimline cutter" --weed-border 5 --after stay --order file
bad=""
[ "$got" = 0 ] || bad="exit $got"
lacking "$work/out" stdout "  --weed-border 5|  --after stay|  --order file|  --overcut 0.5"
outcome "knife settings kept with the queue"
run_program plan "$work/letter.dat"
bad=""
[ "$got" = 0 ] || bad="exit $got"
lacking "$work/out" stdout "strokes: 3|lifts: 2 (in place: 0)"
outcome "the queue's knife settings plan its cut"
run_program queue knife "Trimline Cutter" --overcut 9 --order random
bad=""
[ "$got" = 2 ] || bad="exit $got, wanted 2"
lacking "$work/err" stderr "trimline queue: --overcut: must be a number from 0 to 5"
outcome "a knife setting out of range"
run_program queue knife "Trimline Cutter"
bad=""
[ "$got" = 0 ] || bad="exit $got"
lacking "$work/out" stdout "  --overcut 0.5|  --weed-border 5"
outcome "a refused setting changes nothing"

# Failures: a queue that is not there, a file that is not there, a bad option.
run_program plan "$work/letter.dat" --queue Nowhere
bad=""
[ "$got" = 1 ] || bad="exit $got, wanted 1"
lacking "$work/err" stderr 'trimline plan: there is no printer queue named "Nowhere"'
outcome "unknown queue"
run_program plan "$work/none.dat"
bad=""
[ "$got" = 1 ] || bad="exit $got, wanted 1"
lacking "$work/err" stderr "trimline plan: cannot read $work/none.dat"
outcome "missing node file"
run_program plan "$work/letter.dat" --png x.png
bad=""
[ "$got" = 2 ] || bad="exit $got, wanted 2"
lacking "$work/err" stderr "unknown option '--png'"
outcome "unknown option"

tally
