# bash completion for edclean                               -*- shell-script -*-
#
# Completes the subcommands, the options of each, the values of --type and
# --color, journals and then paths for "restore", and directories everywhere
# else.

# The names of the journals "edclean clean" writes, in the directory where
# "edclean restore" looks for a journal named without a '/'.
_edclean_journals() {
    local dir=${XDG_STATE_HOME:-}
    [[ $dir == /* ]] || dir=${HOME:-}/.local/state
    dir=$dir/edclean
    local f
    for f in "$dir"/*.jsonl; do
        [[ -f $f ]] && printf '%s\n' "${f##*/}"
    done
}

_edclean() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # With '=' among the word breaks, "--color=al" arrives as the three
    # words "--color" "=" "al" (or "--color" "=" with nothing typed after
    # it): complete the value as if it followed "--color".
    if [[ $cur == = ]]; then
        cur=""
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    # Without that, "--color=al" is one word.
    case $cur in
        --color=*)
            COMPREPLY=($(compgen -P "--color=" -W "auto always never" -- "${cur#--color=}"))
            return 0
            ;;
        --type=*)
            COMPREPLY=($(compgen -P "--type=" -W "d dir directory f file" -- "${cur#--type=}"))
            return 0
            ;;
    esac

    case $prev in
        -t | --type)
            COMPREPLY=($(compgen -W "d dir directory f file" -- "$cur"))
            return 0
            ;;
        --color)
            COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
            return 0
            ;;
        --threads | --exclude | --older-than | --max-depth | --prune)
            return 0
            ;;
        --exclude-from)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0
            ;;
    esac

    # The subcommand is the first word that is neither an option nor an
    # option's value.
    # The words after it that are neither are its operands.
    local i word command="" operands=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -t | --type | --threads | --exclude | --exclude-from | --older-than | --max-depth | --color | --prune)
                # The value follows, after a "=" word when '=' broke them.
                [[ ${COMP_WORDS[i + 1]:-} == = ]] && ((i++))
                ((i++))
                ;;
            -*) ;;
            *)
                [[ -n $command ]] && ((operands++))
                [[ -z $command ]] && command=$word
                ;;
        esac
    done

    local common="--json --hidden --no-zero-files --exclude --exclude-from
        --no-default-excludes --older-than --max-depth -x --one-file-system
        --enter-remote --in-source-trees --include-service-data --show-protected -q --quiet --paths -0 --print0 -t --type
        --color= --threads -h --help"
    local opts
    case $command in
        "")
            if [[ $cur == -* ]]; then
                opts="-h --help -V --version"
            else
                COMPREPLY=($(compgen -W "scan clean restore help" -- "$cur"))
                return 0
            fi
            ;;
        scan) opts="$common" ;;
        clean) opts="-y --yes -v --verbose -n --dry-run --pick --no-journal --wait --no-lock $common" ;;
        restore)
            if [[ $cur == -* ]]; then
                opts="--list --prune -h --help"
            elif ((operands > 0)); then
                # After the journal, the paths to restore: gone, mostly, so
                # whatever is there is offered.
                compopt -o filenames 2>/dev/null
                local IFS=$'\n'
                COMPREPLY=($(compgen -f -- "$cur"))
                return 0
            elif [[ $cur == */* ]]; then
                # A journal given by its path.
                compopt -o filenames 2>/dev/null
                local IFS=$'\n'
                COMPREPLY=($(compgen -f -- "$cur"))
                return 0
            else
                local IFS=$'\n'
                COMPREPLY=($(compgen -W "$(_edclean_journals)" -- "$cur"))
                return 0
            fi
            ;;
        *) return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        # "--color=" waits for its value: no space after it.
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur"))
}

complete -F _edclean edclean
