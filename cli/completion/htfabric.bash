# Bash completion for htfabric: its subcommands, each subcommand's options and their values, and
# board files. Subcommands and options are read from the tool's own --help, so the completion
# always matches the tool that is run. Installed as share/bash-completion/completions/htfabric;
# to use it without installing: source cli/completion/htfabric.bash

# The subcommands, one per line: the first word of each line of the help's "Subcommands:" list.
_htfabric_subcommands() {
  "$1" --help 2>/dev/null | awk '$0 == "Subcommands:" { listed = 1; next }
    listed && !/^ / { exit }
    listed { print $1 }'
}

# The options of the tool ($1) or of one of its subcommands ($2), one line per option name:
#   NAME KIND [VALUE...]
# KIND is "flag" (takes no value), "optional" (may take one as NAME=VALUE), "file" (takes a file
# name) or "value" (takes a value, the listed ones when the help names a set).
_htfabric_options() {
  "$1" ${2:+"$2"} --help 2>/dev/null | awk '$0 == "Options:" { listed = 1; next }
    listed && !/^ / { exit }
    listed && /^  -/ {
      entry = substr($0, 3)
      sub(/  .*/, "", entry)  # the description starts after two spaces
      type = entry
      if (sub(/^[^ ]+ /, "", type) == 0) type = ""
      split(entry, words, " ")
      kind = "value"
      if (type == "" || type == "REQUIRED") kind = "flag"
      else if (type ~ /^\[=/) kind = "optional"
      else if (type ~ /^FILE/) kind = "file"
      values = ""
      if (kind == "optional") {
        values = type
        gsub(/[][=]/, "", values)
      } else if (match(type, /\{[^}]*\}/)) {
        values = substr(type, RSTART + 1, RLENGTH - 2)
        gsub(/,/, " ", values)
      }
      count = split(words[1], names, ",")
      for (i = 1; i <= count; i++) print names[i], kind, values
    }'
}

# Board files: JSON files and directories to descend into.
_htfabric_boards() {
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -d -- "$1") $(compgen -f -X '!*.json' -- "$1"))
}

_htfabric() {
  local tool=${COMP_WORDS[0]}
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # The subcommand is the first word after the tool that is not an option.
  local subcommand= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *)
        subcommand=${COMP_WORDS[i]}
        break
        ;;
    esac
  done
  if [[ -z $subcommand ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_htfabric_options "$tool" | cut -d' ' -f1)" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(_htfabric_subcommands "$tool")" -- "$cur"))
    fi
    return 0
  fi

  local options
  options=$(_htfabric_options "$tool" "$subcommand")
  # The option whose value is being completed: "--option VALUE", or "--option=VALUE", which bash
  # splits into "--option", "=" and the value.
  local option= attached=0
  if [[ $cur == = ]]; then
    option=$prev
    cur=
    attached=1
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
    attached=1
  elif [[ $prev == -* ]]; then
    option=$prev
  fi
  if [[ -n $option ]]; then
    local name kind values
    read -r name kind values <<<"$(awk -v o="$option" '$1 == o' <<<"$options")"
    if [[ $kind == file ]]; then
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
    fi
    if [[ $kind == value || ($kind == optional && $attached == 1) ]]; then
      [[ -n $values ]] && COMPREPLY=($(compgen -W "$values" -- "$cur"))
      return 0
    fi
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(cut -d' ' -f1 <<<"$options")" -- "$cur"))
  else
    _htfabric_boards "$cur"
  fi
  return 0
}

complete -F _htfabric htfabric
