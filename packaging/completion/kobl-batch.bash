# bash completion for kobl-batch: its options, the values of --progress,
# --chunks and --stage, folders for --log-dir, programs for --mencoder and --ffmpeg, and ECL files (and folders to reach them) for the
# argument. Self-contained: it needs none of bash-completion's helpers.

_kobl_batch_value_options=(--mencoder --lavcopts --filter --first --last --jobs --items --chunks
  --ffmpeg --stage --chunk --fit --log-dir --progress)
_kobl_batch_flags=(--own-pass-logs --stop-on-error --resume --quiet --notify --help --version)

# The full name of an option given as any unambiguous prefix, else nothing.
_kobl_batch_option_named() {
  local name found=''
  for name in "${_kobl_batch_value_options[@]}" "${_kobl_batch_flags[@]}"; do
    [[ $name == "$1" ]] && { printf '%s' "$name"; return; }
    if [[ $name == "$1"* ]]; then
      [[ -n $found ]] && return
      found=$name
    fi
  done
  printf '%s' "$found"
}

_kobl_batch_takes_value() {
  local name
  for name in "${_kobl_batch_value_options[@]}"; do [[ $name == "$1" ]] && return 0; done
  return 1
}

_kobl_batch_files() {
  compopt -o filenames 2> /dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$1"; compgen -f -X '!*.[eE][cC][lL]' -- "$1")
}

_kobl_batch_value() {
  case $1 in
    --progress) mapfile -t COMPREPLY < <(compgen -W 'auto bar lines json' -- "$2") ;;
    --chunks) mapfile -t COMPREPLY < <(compgen -W 'auto' -- "$2") ;;
    --stage) mapfile -t COMPREPLY < <(compgen -W 'pass1 pass2 join' -- "$2") ;;
    --log-dir)
      compopt -o filenames 2> /dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$2")
      ;;
    --mencoder | --ffmpeg)
      compopt -o filenames 2> /dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$2")
      ;;
    *) COMPREPLY=() ;; # texts and numbers: nothing to offer
  esac
}

_kobl_batch_options() {
  mapfile -t COMPREPLY < <(compgen -W "${_kobl_batch_value_options[*]/%/=} ${_kobl_batch_flags[*]}" -- "$1")
  # An option that takes its value after "=" goes on without a blank.
  [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2> /dev/null
  return 0
}

_kobl_batch() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev='' before='' option='' i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()
  # After "--" every word is a file.
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && { _kobl_batch_files "$cur"; return; }
  done
  # "--progress=li" comes as three words where "=" breaks words, else as one;
  # a value may also follow as the next word.
  if [[ $cur == = && $prev == --* ]]; then
    option=$prev cur=''
  elif [[ $prev == = && $before == --* ]]; then
    option=$before
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} cur=${cur#*=}
  elif [[ $prev == --* ]]; then
    option=$(_kobl_batch_option_named "$prev")
    _kobl_batch_takes_value "$option" || option=''
  fi
  if [[ -n $option ]]; then
    _kobl_batch_value "$(_kobl_batch_option_named "$option")" "$cur"
  elif [[ $cur == -* ]]; then
    _kobl_batch_options "$cur"
  else
    _kobl_batch_files "$cur"
  fi
}

complete -F _kobl_batch kobl-batch
