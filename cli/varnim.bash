# bash completion for varnim: its options, the arguments some of them take,
# and file names. Installed as share/bash-completion/completions/varnim.

_varnim() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local option='' value=$cur prefix='' i
    # "--keywords=pre" comes as three words where '=' breaks words (bash's
    # default), and as one where it does not.
    if [[ $cur == = ]]; then
        option=$prev value=''
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        option=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} prefix=${cur%%=*}=
    elif [[ $prev == @(--keywords|--from|--charset|-o|--output|-d|--output-dir|--ext|-j|--jobs) ]]; then
        option=$prev
    fi
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && option=--
    done

    local IFS=$'\n' names
    case $option in
    --from)
        names=$(iconv -l 2>/dev/null | tr -s ', ' '\n' | sed 's,//$,,')
        # iconv takes any case; the list is in capitals.
        [[ $value == *[[:upper:]]* ]] || names=${names,,}
        COMPREPLY=($(compgen -W "$names" -- "$value"))
        ;;
    --charset)
        COMPREPLY=($(compgen -W $'utf-8\nshift_jis\neuc-jp\niso-2022-jp\nwindows-1252\niso-8859-1' -- "$value"))
        ;;
    --keywords | --css | -o | --output | --)
        COMPREPLY=($(compgen -f -- "$value"))
        ;;
    -d | --output-dir)
        COMPREPLY=($(compgen -d -- "$value"))
        ;;
    --ext | -j | --jobs)
        COMPREPLY=()
        ;;
    *)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W $'--br\n--no-crlf\n--lf\n--fragment\n--keywords\n--from\n--charset\n--line-numbers\n--css\n--c-rules\n-o\n--output\n-d\n--output-dir\n-r\n--recursive\n--ext\n--index\n-j\n--jobs\n-q\n--quiet\n-v\n--verbose\n-h\n--help\n-V\n--version' -- "$cur"))
        else
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
        ;;
    esac
    [[ -z $prefix ]] || COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
}
complete -o filenames -F _varnim varnim
