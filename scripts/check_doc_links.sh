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

# The targets of a page's inline links "[text](target)" and of its reference
# definitions "[name]: target", one a line.
link_targets() {
    awk '/^[[:space:]]*(```|~~~)/ { fenced = !fenced; next } !fenced' "$1" |
        sed -E 's/``[^`]*``//g; s/`[^`]*`//g' |
        {
            grep -oE '\]\([^)[:space:]]+|^[[:space:]]*\[[^]]+\]:[[:space:]]*[^[:space:]]+' || true
        } |
        sed -E 's/^\]\(//; s/^[[:space:]]*\[[^]]+\]:[[:space:]]*//; s/^<//; s/>$//'
}

checked=0
broken=0
for page in "${pages[@]}"; do
    page_dir=$(dirname "$page")
    while IFS= read -r target; do
        [ -n "$target" ] || continue
        case "$target" in
            \#*) continue ;;
            [a-zA-Z]*:*) continue ;;
        esac
        file=${target%%#*}
        file=${file%%\?*}
        checked=$((checked + 1))
        if [ ! -e "$page_dir/$file" ]; then
            echo "check_doc_links: ${page#"$root_dir"/}: no file for the link \"$target\"" >&2
            broken=$((broken + 1))
        fi
    done < <(link_targets "$page")
done

if [ "$broken" -gt 0 ]; then
    echo "check_doc_links: $broken of $checked links point nowhere" >&2
    exit 1
fi
echo "check_doc_links: ${#pages[@]} pages, $checked relative links, all found"
