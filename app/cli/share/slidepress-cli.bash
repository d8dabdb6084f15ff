# bash completion for slidepress-cli                          -*- shell-script -*-
# Options come from the program's own --help, so new ones complete without
# changes here; the names an option takes are listed below.

_slidepress_cli()
{
    local cur prev words cword
    _init_completion || return

    case $prev in
        -f | --format)
            COMPREPLY=($(compgen -W 'pdf ps' -- "$cur"))
            return
            ;;
        -p | --paper)
            COMPREPLY=($(compgen -W 'A0 A1 A2 A3 A4 A5 A6 B5 letter legal ledger 11x17 tabloid' -- "$cur"))
            return
            ;;
        -c | --compression)
            COMPREPLY=($(compgen -W "$(_slidepress_cli_names compression)" -- "$cur"))
            return
            ;;
        --orientation)
            COMPREPLY=($(compgen -W 'portrait landscape auto' -- "$cur"))
            return
            ;;
        --position)
            COMPREPLY=($(compgen -W 'top-left centre' -- "$cur"))
            return
            ;;
        --mono)
            COMPREPLY=($(compgen -W 'threshold dither off' -- "$cur"))
            return
            ;;
        --jpeg-chroma)
            COMPREPLY=($(compgen -W '420 444' -- "$cur"))
            return
            ;;
        --allow-links)
            COMPREPLY=($(compgen -W 'none beside all' -- "$cur"))
            return
            ;;
        --text)
            COMPREPLY=($(compgen -W 'on off' -- "$cur"))
            return
            ;;
        -j | --jobs)
            COMPREPLY=($(compgen -W 'auto 1 2 4 8' -- "$cur"))
            return
            ;;
        -o | --output)
            if [[ ${words[1]} == images ]]; then
                _filedir '@(pdf|ps)'
            else
                _filedir -d
            fi
            return
            ;;
        -l | --list)
            _filedir
            return
            ;;
        --shard | --resolution | --dpi | --jpeg-quality | -h | --help | --version)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local mode=()
        [[ ${words[1]} == images || ${words[1]} == serve ]] && mode=("${words[1]}")
        COMPREPLY=($(compgen -W '$("${words[0]}" "${mode[@]}" --help 2>/dev/null | _parse_help -)' -- "$cur"))
        return
    fi

    if [[ ${words[1]} == images ]]; then
        _filedir '@(bmp|BMP)'
    else
        ((cword == 1)) && COMPREPLY=($(compgen -W 'images serve' -- "$cur"))
        _filedir '@(ppt|pps|pptx|ppsx|odp|PPT|PPS|PPTX|PPSX|ODP)'
    fi
} &&
    complete -F _slidepress_cli slidepress-cli

# The compression names, from the program's help ("rle (run-length), g3, ..."):
# every word before a comma or a parenthesis in that option's description.
_slidepress_cli_names()
{
    "${words[0]}" --help 2>/dev/null |
        sed -n "s/.*--$1 [^ ]* *[^:]*: //p" |
        sed 's/([^)]*)//g; s/,/ /g' | tr ' ' '\n' | grep -E '^[a-z0-9]+$' | sort -u
}

# ex: filetype=sh
