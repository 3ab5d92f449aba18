# bash completion for mnemora: the options, the commands, each command's options and the
# words of MNIO (the command words for "mnio", the DEBUGQXB subcommands, the pool clauses).
# A word that is no command of mnemora completes nothing.

_mnemora() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local global="-h --help --version --json --no-wakeup --pool -v --events"
  local commands="memorize recall recallbyid forget forgetbyid debugqxb wakeup convertlegacy convert-legacy mnio read write import export watch help"
  local record="--name --type --container --app --tag --level --id --prop --gadget"
  COMPREPLY=()

  # The command: the first word after the options before it (--pool takes a value).
  local i command="" at=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --pool) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; at=$i; break ;;
    esac
  done

  if [[ -z $command ]]; then
    [[ $prev == --pool ]] && return 0
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$global" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    fi
    return 0
  fi

  local options words=""
  case ${command,,} in
    memorize) options="$record --pool"; words="IN" ;;
    recall) options="--pool --rows"; words="FROM SELECT" ;;
    recallbyid | forget | forgetbyid) options="--pool"; words="FROM" ;;
    debugqxb) options=""; words="ERRORS CLEAR TRACE ON OFF STATUS DEVELOPMENT" ;;
    wakeup) options="$record" ;;
    convertlegacy | convert-legacy) options=""; words="ALL" ;;
    mnio)
      options="$record"
      ((COMP_CWORD == at + 1)) && words="MEMORIZE RECALL RECALLBYID FORGET FORGETBYID DEBUGQXB WAKEUP CONVERTLEGACY"
      ;;
    read) options="--ucase" ;;
    write) options="--string --overwrite" ;;
    import)
      options="--pool --app"
      case $prev in --pool | --app) ;; *) [[ $cur != -* ]] && { COMPREPLY=($(compgen -f -- "$cur")); return 0; } ;; esac
      ;;
    export) options="--pool --app" ;;
    watch) options="" ;;
    help) ((COMP_CWORD == at + 1)) && COMPREPLY=($(compgen -W "${commands% help}" -- "$cur")); return 0 ;;
    *) return 0 ;;
  esac
  case $prev in
    --name | --type | --container | --app | --tag | --level | --id | --prop | --gadget | --pool | --rows | --string)
      return 0 ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options --json --help" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$words" -- "${cur^^}"))
  fi
  return 0
}
complete -F _mnemora mnemora
