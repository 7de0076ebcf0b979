# Bash completion for keytalk-cli: its commands, each command's options,
# and sound files where a command takes a file.
_keytalk_cli() {
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
        --wpm | --farnsworth | --tone | --volume | --listen-at) ((i++)) ;;
        -*) ;;
        *)
            command="${words[i]}"
            break
            ;;
        esac
    done

    case "$prev" in
    --wpm | --farnsworth | --tone | --volume) return ;;
    --listen-at)
        COMPREPLY=($(compgen -W "auto" -- "$cur"))
        return
        ;;
    esac

    if [[ -z "$command" ]]; then
        COMPREPLY=($(compgen -W "to-morse to-text save play read listen --help --version" -- "$cur"))
        return
    fi

    local options="--help"
    case "$command" in
    save | play) options="--morse --wpm --farnsworth --tone --volume --help" ;;
    read | listen) options="--morse --listen-at --help" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # The file is the first word after save or read that is not an option.
    local positional=0 j
    for ((j = i + 1; j < cword; j++)); do
        case "${words[j]}" in
        --wpm | --farnsworth | --tone | --volume | --listen-at) ((j++)) ;;
        -*) ;;
        *) positional=$((positional + 1)) ;;
        esac
    done
    if ((positional == 0)); then
        case "$command" in
        save) _filedir '@(wav|flac|ogg|oga|mp3)' ;;
        read) _filedir ;;
        esac
    fi
} &&
    complete -F _keytalk_cli keytalk-cli
