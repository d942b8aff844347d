# Shell helpers for tests that run a program row by row and check its exit
# status and its two streams. The sourcing script sets mode ("wine" runs the
# program through $wine_run), program and work, and calls tally at its end.
failures=0

# program_env: a fresh home with its own settings file, documents and
# temporary folders under $work, which is made absolute.
program_env() {
  rm -rf "$work"
  mkdir -p "$work/home/Documents" "$work/tmp"
  work=$(cd "$work" && pwd)
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_DOCUMENTS_DIR="$work/home/Documents" TRIMLINE_HIVE="$work/registry.db" TMPDIR="$work/tmp"
}

# run_program ARGS...: runs it (at most two minutes natively), its standard
# output in $work/out and standard error in $work/err; sets got.
run_program() {
  if [ "$mode" = wine ]; then
    sh "$wine_run" "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  else
    timeout 120 "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  fi
  got=$?
}

# lacking FILE LABEL KEYS: appends to bad each text of KEYS (separated by "|")
# that FILE does not hold.
lacking() {
  old_ifs=$IFS
  IFS='|'
  for text in $3; do grep -qF -- "$text" "$1" || bad="$bad; $2 lacks: $text"; done
  IFS=$old_ifs
}

# outcome NAME: "ok" when bad is empty, else counts the failure and shows
# both streams.
outcome() {
  if [ -n "$bad" ]; then
    failures=$((failures + 1))
    echo "FAIL $1: $bad"
    sed 's/^/  out: /' "$work/out"
    sed 's/^/  err: /' "$work/err"
  else
    echo "ok   $1"
  fi
}

tally() {
  [ "$failures" = 0 ] || { echo "$failures case(s) failed"; exit 1; }
}
