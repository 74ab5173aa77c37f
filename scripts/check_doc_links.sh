#!/usr/bin/env bash
# Checks that every relative link of the tree's Markdown pages (README.md, the
# pages under docs/ and the folder READMEs under GameEngine/) names a file or
# folder that exists. Links with a scheme (https:, mailto:) and links to an
# anchor of the same page are skipped; an anchor after a file name is not
# checked, only the file. Links inside code spans and fenced blocks are not
# links. Fails naming each page and link that points nowhere.
# check_doc_links.sh [source folder]   (default: the folder above this script)
set -euo pipefail

root_dir=$(cd "${1:-$(dirname "$0")/..}" && pwd)

pages=()
[ -f "$root_dir/README.md" ] && pages+=("$root_dir/README.md")
for folder in docs GameEngine; do
    [ -d "$root_dir/$folder" ] || continue
    while IFS= read -r -d '' page; do
        pages+=("$page")
    done < <(find "$root_dir/$folder" -name '*.md' -print0 | sort -z)
done
if [ ${#pages[@]} -eq 0 ]; then
    echo "check_doc_links: no Markdown pages under $root_dir" >&2
    exit 1
fi

# Every page's links, one "page<TAB>target" line each: the targets of inline
# links "[text](target)" and of reference definitions "[name]: target".
link_targets() {
    awk '
        FNR == 1 { fenced = 0 }
        /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
        fenced { next }
        {
            line = $0
            gsub(/``[^`]*``/, "", line)
            gsub(/`[^`]*`/, "", line)
            if (match(line, /^[ \t]*\[[^]]+\]:[ \t]*[^ \t]+/)) {
                definition = substr(line, RSTART, RLENGTH)
                sub(/^[ \t]*\[[^]]+\]:[ \t]*/, "", definition)
                print FILENAME "\t" definition
                next
            }
            while (match(line, /\]\([^) \t]+/)) {
                print FILENAME "\t" substr(line, RSTART + 2, RLENGTH - 2)
                line = substr(line, RSTART + RLENGTH)
            }
        }' "$@"
}

checked=0
broken=0
while IFS=$'\t' read -r page target; do
    target=${target#<}
    target=${target%>}
    [ -n "$target" ] || continue
    case "$target" in
        \#*) continue ;;
        [a-zA-Z]*:*) continue ;;
    esac
    file=${target%%#*}
    file=${file%%\?*}
    checked=$((checked + 1))
    if [ ! -e "${page%/*}/$file" ]; then
        echo "check_doc_links: ${page#"$root_dir"/}: no file for the link \"$target\"" >&2
        broken=$((broken + 1))
    fi
done < <(link_targets "${pages[@]}")

if [ "$broken" -gt 0 ]; then
    echo "check_doc_links: $broken of $checked links point nowhere" >&2
    exit 1
fi
echo "check_doc_links: ${#pages[@]} pages, $checked relative links, all found"
