# Bash completion for cfdlink and its tools. Installed once per command name
# (bash-completion loads a command's file on first use); sourcing it by hand
# registers all of them.

# Files with one of the given extensions, and folders to walk into.
_cfdlink_files() {
  local cur=$1 f ext
  shift
  COMPREPLY=()
  while IFS= read -r f; do
    if [[ -d $f ]]; then
      COMPREPLY+=("$f")
      continue
    fi
    for ext in "$@"; do
      if [[ $f == *."$ext" ]]; then
        COMPREPLY+=("$f")
        break
      fi
    done
  done < <(compgen -f -- "$cur")
}

_cfdlink_dirs() {
  COMPREPLY=()
  local f
  while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -d -- "$1")
}

_cfdlink_words() {
  COMPREPLY=()
  local w
  while IFS= read -r w; do COMPREPLY+=("$w"); done < <(compgen -W "$1" -- "$2")
}

# Splits "--name=value" in the current word: sets _cfdlink_opt and
# _cfdlink_val, or clears _cfdlink_opt.
_cfdlink_split() {
  _cfdlink_opt=
  _cfdlink_val=
  if [[ $1 == --*=* ]]; then
    _cfdlink_opt=${1%%=*}
    _cfdlink_val=${1#*=}
  fi
}

_cfdlink_value_of() {
  # $1 option, $2 word to complete; answers values of options that take one.
  case $1 in
    --format) _cfdlink_words "csv json energyplus epjson modelica modelica-table" "$2" ;;
    --library) _cfdlink_words "ibpsa aixlib" "$2" ;;
    --source) _cfdlink_words "vexa pyx" "$2" ;;
    --link) _cfdlink_words "wind contaminant" "$2" ;;
    --kind | -k)
      if [[ $_cfdlink_cmd == cfdlink-synth ]]; then
        _cfdlink_words "wdb cdb-steady cdb-transient pyx" "$2"
      else
        _cfdlink_words "wdb cdb pyx" "$2"
      fi
      ;;
    --db) _cfdlink_files "$2" wdb cdb ;;
    --report) _cfdlink_files "$2" json ;;
    --svg) _cfdlink_files "$2" svg ;;
    --output) _cfdlink_dirs "$2" ;;
    -o)
      case $_cfdlink_cmd in
        cfdlink-plot) _cfdlink_files "$2" svg ;;
        cfdlink-export) _cfdlink_files "$2" csv json idf epJSON mo txt ;;
        *) _cfdlink_dirs "$2" ;;
      esac
      ;;
    *) COMPREPLY=() ;;  # a number, a list or a name: nothing to offer
  esac
}

# The options of each command, and those that take a value.
_cfdlink_options() {
  case $1 in
    cfdlink) echo "--source --link --species --report --strict --threads --help -h --version" ;;
    cfdlink-inspect) echo "--db --kind --species --first --csv --svg --paths --unlocated --help --version" ;;
    cfdlink-plot) echo "-o --polar --max-panels --paths --report --help --version" ;;
    cfdlink-export)
      echo "--format -o --report --north --node-height --table --package --library --cs --divide-by" \
        "--help --version"
      ;;
    cfdlink-synth)
      echo "--output --name --kind --grid --cell --stretch --blocks --openings --off-surface" \
        "--off-surface-openings --angles --times --groups --species --tolerance --ref --seed --no-pld" \
        "--quiet --help --version"
      ;;
  esac
}

_cfdlink_takes_value() {
  case $1 in
    -o | --db | --kind | --species | --threads | --source | --link | --max-panels | --paths | --report | --format | --svg | --output | --name | \
      --grid | --cell | --stretch | --blocks | --openings | --off-surface-openings | --angles | --times | --groups | \
      --tolerance | --ref | --seed | --north | --node-height | --package | --library | --cs | --divide-by | \
      -n | -k | -g | -b | -p | -a | -t | -s | -r)
      return 0
      ;;
  esac
  return 1
}

_cfdlink_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  _cfdlink_cmd=${COMP_WORDS[0]##*/}
  _cfdlink_split "$cur"
  if [[ -n $_cfdlink_opt ]]; then
    _cfdlink_value_of "$_cfdlink_opt" "$_cfdlink_val"
    local i
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]="$_cfdlink_opt=${COMPREPLY[i]}"; done
    return 0
  fi
  if ((COMP_CWORD > 1)) && [[ $prev == -* ]] && _cfdlink_takes_value "$prev"; then
    _cfdlink_value_of "$prev" "$cur"
    return 0
  fi
  if [[ $cur == -* ]]; then
    _cfdlink_words "$(_cfdlink_options "$_cfdlink_cmd")" "$cur"
    return 0
  fi
  case $_cfdlink_cmd in
    cfdlink | cfdlink-inspect) _cfdlink_files "$cur" pld PLD ;;
    cfdlink-plot) _cfdlink_files "$cur" lb2 cfdlb2 ;;
    cfdlink-export) _cfdlink_files "$cur" lb2 cfdlb2 sta ;;
    *) COMPREPLY=() ;;
  esac
  return 0
}

complete -o filenames -F _cfdlink_complete cfdlink cfdlink-inspect cfdlink-plot cfdlink-export cfdlink-synth
