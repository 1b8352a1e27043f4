# bash completion for kadrello-cli
#
# The options are read from the program's own --help, once per shell, so the
# completion follows the program: an option shown with a value (DIR, N, K/N,
# RRGGBB, 0|1...) takes the next word.

_kadrello_cli_read_options() {
    local program=$1 line
    [[ ${_kadrello_cli_program-} == "$program" ]] && return 0
    _kadrello_cli_program=$program
    _kadrello_cli_options=()
    _kadrello_cli_values=()
    local pattern='^[[:space:]]+(-[^[:space:]]+)( ([^[:space:]]+))?'
    while IFS= read -r line; do
        [[ $line =~ $pattern ]] || continue
        local names=${BASH_REMATCH[1]} value=${BASH_REMATCH[3]} name
        for name in ${names//,/ }; do
            _kadrello_cli_options+=("$name")
            [[ -n $value ]] && _kadrello_cli_values+=("$name=$value")
        done
    done < <(LC_ALL=C.UTF-8 "$program" --help 2>/dev/null)
}

# The value name of option $1 (empty when it takes none).
_kadrello_cli_value_of() {
    local entry
    for entry in "${_kadrello_cli_values[@]}"; do
        [[ ${entry%%=*} == "$1" ]] && { printf '%s' "${entry#*=}"; return 0; }
    done
    return 1
}

_kadrello_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    [[ $program == */* ]] || program=$(type -P "$program") || program=kadrello-cli
    _kadrello_cli_read_options "$program"
    COMPREPLY=()
    local IFS=$'\n'

    local value
    if [[ $prev == -* ]] && value=$(_kadrello_cli_value_of "$prev"); then
        case $value in
            DIR) COMPREPLY=($(compgen -d -- "$cur")) ;;
            FILE) COMPREPLY=($(compgen -f -- "$cur")) ;;
            *'|'*) COMPREPLY=($(compgen -W "${value//|/$'\n'}" -- "$cur")) ;;
        esac
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${_kadrello_cli_options[*]}" -- "$cur"))
        return 0
    fi
    # Inputs: video files and folders.
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _kadrello_cli kadrello-cli
