# bash completion for talvora-cli: its options, the two engines, and HTML files and folders.
_talvora_cli() {
    local cur prev words cword
    _init_completion -s || return

    case $prev in
        -j | --jobs | --exclude | -S | --suffix)
            return
            ;;
        --files-from)
            _filedir
            return
            ;;
        --words-file)
            _filedir
            return
            ;;
        --engine)
            COMPREPLY=($(compgen -W 'compiled reference' -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == --backup=* ]]; then
        COMPREPLY=($(compgen -W 'none off numbered t existing nil simple never' \
            -- "${cur#--backup=}"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--check --dry-run --diff --show-marks --strip --skip-markup
            --utf8 --no-templates --mark-code --as-window --words --words-file --engine --recursive
            --exclude --backup --backup= --quiet --no-progress --jobs --help --version
            --list-different --null --files-from --json --no-ignore --suffix -r -j -q -h -l -0 -b
            -S --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir '@(htm|html|HTM|HTML|Htm|Html)'
}
complete -F _talvora_cli talvora-cli
