# Sourced by the demo scripts: runs a command after printing it as a user would type it, so
# that what each command prints follows the command itself. demo.sh puts the built programs
# first on PATH, so that the command printed is the command run.

# One word as it would be typed: quoted where the shell needs it.
typed_word() {
  case $1 in
  *[!A-Za-z0-9_./=:,+-]* | '') printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
  *) printf '%s' "$1" ;;
  esac
}

print_command() {
  printf '$'
  for word in "$@"; do
    printf ' %s' "$(typed_word "$word")"
  done
  printf '\n'
}

# shown COMMAND ARGS...: prints the command line, then runs it.
shown() {
  print_command "$@"
  "$@"
}

# typed WORD COMMAND ARGS...: the same, with WORD given on standard input (echo WORD | ...).
typed() {
  answer=$1
  shift
  printf '$ echo %s |' "$(typed_word "$answer")"
  print_command "$@" | cut -c 2-
  echo "$answer" | "$@"
}
