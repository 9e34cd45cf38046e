# Sourced by the lints over test and benchmark sources (scripts/no-qtry,
# scripts/no-fixed-waits): the folders they search and the one pass over them.
# Each lint keeps only its own pattern and message.

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2

# The folders named on the lint's command line, else tests and bench.
lint_folders=()
lint_folders_from() {
  lint_folders=("$@")
  [ ${#lint_folders[@]} -gt 0 ] || lint_folders=(tests bench)
}

# Prints "file:line:text" for each line of a C++ source in lint_folders whose
# code matches the extended regex $1; line comments may name what the code may
# not use. One grep over all of them: a process per file is slow on a loaded
# machine.
lint_code_lines() {
  grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.cc' "$1" \
    "${lint_folders[@]}" | awk -v pattern="$1" '{
      text = $0
      sub(/^[^:]*:[0-9]+:/, "", text)
      sub(/\/\/.*$/, "", text)
      if (text ~ pattern) print
    }'
}
