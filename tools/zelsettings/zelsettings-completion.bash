# bash completion for zelsettings: commands, their options, the keys of the repository (as
# "zelsettings list" shows them, declared ones included), the values a declared key allows by
# name ("zelsettings describe --choices"), value types, folders and files.
# Installed as share/bash-completion/completions/zelsettings.

_zelsettings_keys() {
  local repository=()
  [[ -n $1 ]] && repository=(--repository "$1")
  "${COMP_WORDS[0]}" "${repository[@]}" list 2>/dev/null | awk 'NR > 1 { print $1 }'
}

_zelsettings_choices() {
  local repository=()
  [[ -n $1 ]] && repository=(--repository "$1")
  "${COMP_WORDS[0]}" "${repository[@]}" describe --choices "$2" 2>/dev/null
}

# Files, or with -d folders, whose names start with $2: one entry per name, however many blanks
# it holds, and bash told that they are file names, so that it quotes them on the line and ends
# a folder with a slash.
_zelsettings_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "$2")
}

_zelsettings() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # The word being completed as bash gives it, its quotes removed: what file names start with.
  local typed=${2-$cur}
  local commands="list get set reset describe explain switches check dump load admin watch"
  local command="" subcommand="" repository="" words=() i
  # What is typed so far: the command, admin's own command, the repository, the words after them.
  for ((i = 1; i < COMP_CWORD; i++)); do
    local word=${COMP_WORDS[i]}
    if [[ ${COMP_WORDS[i - 1]} == --repository ]]; then
      repository=$word
    elif [[ -z $command && $word != -* ]]; then
      command=$word
    elif [[ $command == admin && -z $subcommand && $word != -* && ${COMP_WORDS[i - 1]} != --dir ]]; then
      subcommand=$word
    elif [[ $word != -* && ${COMP_WORDS[i - 1]} != --dir && ${COMP_WORDS[i - 1]} != --type ]]; then
      words+=("$word")
    fi
  done

  case $prev in
    --repository) return 0 ;;
    --dir) _zelsettings_files -d "$typed"; return 0 ;;
    --type) COMPREPLY=($(compgen -W "int short double string" -- "$cur")); return 0 ;;
  esac

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands --repository --help --version" -- "$cur"))
    return 0
  fi
  case $command in
    list | switches) COMPREPLY=($(compgen -W "--json --help" -- "$cur")) ;;
    dump) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
    get | explain | describe)
      if [[ $cur == -* ]]; then
        [[ $command == describe ]] && COMPREPLY=($(compgen -W "--json --choices --help" -- "$cur"))
        [[ $command != describe ]] && COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
      elif ((${#words[@]} == 0)); then
        COMPREPLY=($(compgen -W "$(_zelsettings_keys "$repository")" -- "$cur"))
      fi
      ;;
    set)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--type --help" -- "$cur"))
      elif ((${#words[@]} == 0)); then
        COMPREPLY=($(compgen -W "$(_zelsettings_keys "$repository")" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "$(_zelsettings_choices "$repository" "${words[0]}")" -- "$cur"))
      fi
      ;;
    reset | watch)
      if [[ $cur == -* ]]; then
        [[ $command == watch ]] && COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
        [[ $command == reset ]] && COMPREPLY=($(compgen -W "--help" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "$(_zelsettings_keys "$repository")" -- "$cur"))
      fi
      ;;
    check)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--admin --json --help" -- "$cur"))
      else
        _zelsettings_files -f "$typed"
      fi
      ;;
    load)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
      elif ((${#words[@]} == 0)); then
        _zelsettings_files -f "$typed"
      fi
      ;;
    admin)
      if [[ -z $subcommand ]]; then
        COMPREPLY=($(compgen -W "--dir --mandatory --help set unlock remove" -- "$cur"))
      elif [[ $cur == -* ]]; then
        [[ $subcommand == set ]] && COMPREPLY=($(compgen -W "--locked --unlocked --help" -- "$cur"))
        [[ $subcommand != set ]] && COMPREPLY=($(compgen -W "--help" -- "$cur"))
      elif ((${#words[@]} == 0)); then
        COMPREPLY=($(compgen -W "$(_zelsettings_keys "$repository")" -- "$cur"))
      elif [[ $subcommand == set ]] && ((${#words[@]} == 1)); then
        COMPREPLY=($(compgen -W "int short double string" -- "$cur"))
      elif [[ $subcommand == set ]]; then
        COMPREPLY=($(compgen -W "$(_zelsettings_choices "$repository" "${words[0]}")" -- "$cur"))
      fi
      ;;
  esac
  return 0
}

complete -F _zelsettings zelsettings
