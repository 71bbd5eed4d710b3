# Bash completion for the game data tools. Installed once under each program's name, so that
# bash-completion loads it on the first Tab after any of them; it registers all six at once.
# Needs nothing from the bash-completion package itself.

# The words of $1 that start with the current word $2.
_velmorak_words() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

# File names for the current word (folders too, marked as such), or with -d folders only.
_velmorak_files() {
  local kind=-f
  if [[ $1 == -d ]]; then
    kind=-d
    shift
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$kind" -- "$1")
}

# Option letters of the record tools, then file names.
_velmorak_record_tool() {
  local cur=${COMP_WORDS[COMP_CWORD]} letters
  case ${COMP_WORDS[0]##*/} in
  picbind) letters='-n -a -c -l -nc -ac' ;;
  tunebind) letters='-n -a -w' ;;
  mapbind) letters='-n -a' ;;
  esac
  if [[ $COMP_CWORD -eq 1 ]]; then
    _velmorak_words "$letters --help --version" "$cur"
  elif [[ ${COMP_WORDS[0]##*/} == picbind && ${COMP_WORDS[COMP_CWORD - 1]} == --name ]]; then
    COMPREPLY=()
  elif [[ ${COMP_WORDS[0]##*/} == picbind && $cur == --* ]]; then
    _velmorak_words '--name' "$cur"
  else
    _velmorak_files "$cur"
  fi
}

_velmorak_numcast() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  if [[ $COMP_CWORD -eq 1 && $cur == --* ]]; then
    _velmorak_words '--help --version' "$cur"
  elif [[ $COMP_CWORD -le 2 ]]; then
    _velmorak_files "$cur"
  else
    COMPREPLY=()
  fi
}

_velmorak_tickprobe() {
  _velmorak_words '--help --version' "${COMP_WORDS[COMP_CWORD]}"
}

# Options of each rectool subcommand.
_velmorak_rectool_options() {
  case $1 in
  check) echo '--kind --strict' ;;
  list) echo '--kind --json' ;;
  extract) echo '--kind -o --force' ;;
  build) echo '-o --force --dry-run' ;;
  png) echo '--kind -o --scale --palette --width --sheet --font --tiles --transparent' ;;
  import) echo '--palette --dither --transparent' ;;
  text) echo '-o --scale --advance --palette --missing' ;;
  html) echo '-o --force' ;;
  import-tiles) echo '--palette --dither --columns' ;;
  tiled) echo '-o --json --force --palette' ;;
  import-map) echo '--layer --empty --palette --dither' ;;
  esac
}

_velmorak_rectool() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands='check list extract build png import text html import-tiles tiled import-map'
  if [[ $COMP_CWORD -eq 1 ]]; then
    _velmorak_words "$commands --help --version" "$cur"
    return
  fi
  case $prev in
  --kind)
    _velmorak_words 'image sound map picture map-input tile-input' "$cur"
    return
    ;;
  --dither)
    _velmorak_words 'none fs' "$cur"
    return
    ;;
  --missing)
    _velmorak_words 'refuse blank' "$cur"
    return
    ;;
  -o)
    if [[ ${COMP_WORDS[1]} == extract || ${COMP_WORDS[1]} == html || ${COMP_WORDS[1]} == tiled ]]; then
      _velmorak_files -d "$cur"
    else
      _velmorak_files "$cur"
    fi
    return
    ;;
  --palette)
    _velmorak_files "$cur"
    return
    ;;
  --scale | --width | --transparent | --advance | --columns | --empty | --layer)
    COMPREPLY=()
    return
    ;;
  esac
  if [[ $cur == -* ]]; then
    _velmorak_words "$(_velmorak_rectool_options "${COMP_WORDS[1]}")" "$cur"
  else
    _velmorak_files "$cur"
  fi
}

complete -F _velmorak_record_tool picbind tunebind mapbind
complete -F _velmorak_numcast numcast
complete -F _velmorak_tickprobe tickprobe
complete -F _velmorak_rectool rectool
