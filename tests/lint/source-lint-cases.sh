# Sourced by the source lints' own tests, after they set $check (and
# $case_file, the case's file name, when not a C++ test): each case is one
# file in a folder of its own, which the lint must pass or fail.
case_file="${case_file:-case_test.cpp}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
# case name, expected (pass|fail), the file's text[, text the output must hold]
case_of() {
  local name="$1" expected="$2" text="$3" shown="${4:-}"
  mkdir -p "$work/$name"
  printf '%s\n' "$text" >"$work/$name/$case_file"
  local output result
  output="$("$check" "$work/$name" 2>&1)"
  result=$([ $? -eq 0 ] && echo pass || echo fail)
  if [ "$result" != "$expected" ]; then
    failures=$((failures + 1))
    printf 'FAIL %s: the check should %s but did %s:\n%s\n' "$name" "$expected" "$result" "$output"
  elif [ -n "$shown" ] && ! grep -qF -- "$shown" <<<"$output"; then
    failures=$((failures + 1))
    printf 'FAIL %s: the output does not say "%s":\n%s\n' "$name" "$shown" "$output"
  else
    printf 'ok   %s (%s)\n' "$name" "$result"
  fi
}

# Exits with the tally once every case has run.
cases_done() {
  [ $failures -eq 0 ] || { echo "$(basename "$0"): $failures case(s) failed" >&2; exit 1; }
}
