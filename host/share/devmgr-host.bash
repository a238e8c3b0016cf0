# bash completion for devmgr-host: its options, and scenario and script
# files where they go.
_devmgr_host()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="--help --scenario --script --settings --log --verbose --json --key-value --timeout
        --interactive --quiet --keep --check --version -h -v -J -K -i -q -V"
    case $prev in
        --scenario)
            COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
            return
            ;;
        --script | --settings | --log)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --timeout)
            COMPREPLY=()
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
}
complete -o filenames -F _devmgr_host devmgr-host
