# bash completion for quelt-normalize: options, column names after -o, and
# paths. Installed as
# /usr/share/bash-completion/completions/quelt-normalize; needs nothing of
# the bash-completion package.
_quelt_normalize()
{
    local cur prev word_at=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}
    # bash also splits a word at ':', as in the column MAJ:MIN: join the
    # pieces back.
    while ((word_at > 1)) &&
        [[ ${COMP_WORDS[word_at]} == : || ${COMP_WORDS[word_at-1]} == : ]]; do
        ((word_at--))
        cur=${COMP_WORDS[word_at]}$cur
    done
    prev=${COMP_WORDS[word_at-1]}
    COMPREPLY=()

    # --output=LIST: bash splits the word at the '='.
    local option=$prev
    [[ $prev == = && $word_at -ge 2 ]] && option=${COMP_WORDS[word_at-2]}
    case $option in
    -N | --task)
        mapfile -t COMPREPLY < <(compgen -W "$(ls /proc | grep -E '^[0-9]+$')" -- "$cur")
        return
        ;;
    -o | --output)
        # A comma-separated list, names in any case: complete its last name.
        local done_part=
        [[ $cur == *,* ]] && done_part=${cur%,*},
        local last=${cur##*,} name
        # +LIST adds to the default columns.
        [[ $done_part == "" && $last == +* ]] && done_part=+ last=${last#+}
        # What bash replaces begins after the last ':' of the word.
        local kept_part=
        [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]] && kept_part=${cur%"${cur##*:}"}
        for name in FROM TO ORIGIN SECTION MAJ:MIN FSROOT SECTION-PATH LAYER; do
            [[ $name == "${last^^}"* ]] && COMPREPLY+=("${done_part}${name}")
        done
        local i
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=${COMPREPLY[i]:${#kept_part}}
        done
        compopt -o nospace 2>/dev/null
        return
        ;;
    esac

    local word end_of_options=
    for word in "${COMP_WORDS[@]:1:word_at-1}"; do
        [[ $word == -- ]] && end_of_options=yes
    done
    if [[ -z $end_of_options && $cur == -* ]]; then
        local options='--explain --table -p --poll --reverse --check -J --json
            --json-lines -n --noheadings -r --raw -o --output -N --task -0 --null
            --demo --verbose -q --quiet -h --help -V --version --'
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    # Paths: files and directories, a directory without a trailing blank.
    local IFS=$'\n'
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    if [[ ${#COMPREPLY[@]} -eq 1 && -d ${COMPREPLY[0]} ]]; then
        COMPREPLY[0]+=/
        compopt -o nospace 2>/dev/null
    fi
    compopt -o filenames 2>/dev/null
    return 0
}
complete -F _quelt_normalize quelt-normalize
