# Reads a JSON list of style attribute texts from the file named by the first argument and prints,
# a line each, what tinycss2 (a CSS parser that is not ours) makes of display and visibility in
# it: "<display> <visibility>", each "none"/"other"/"-" and "hidden"/"visible"/"-". Only the
# syntax is tinycss2's; which keywords mean what is the same table as the program's.
import json
import sys

import tinycss2

DISPLAY = {"block", "inline", "run-in", "flow", "flow-root", "table", "flex", "grid", "ruby",
           "list-item", "contents", "inline-block", "inline-table", "inline-flex", "inline-grid",
           "table-row-group", "table-header-group", "table-footer-group", "table-row",
           "table-cell", "table-column-group", "table-column", "table-caption", "ruby-base",
           "ruby-text", "ruby-base-container", "ruby-text-container", "-webkit-box",
           "-webkit-inline-box", "math"}
WIDE = {"inherit", "initial", "unset", "revert", "revert-layer"}


def idents(value):
    words = []
    for token in value:
        if token.type in ("whitespace", "comment"):
            continue
        if token.type != "ident":
            return None
        words.append(token.lower_value)
    return words


def display(words):
    if not words:
        return None
    if len(words) == 1:
        if words[0] == "none":
            return "none"
        return "other" if words[0] in DISPLAY or words[0] in WIDE else None
    return "other" if len(words) <= 3 and all(w in DISPLAY for w in words) else None


def visibility(words):
    if not words or len(words) != 1:
        return None
    w = words[0]
    if w in ("hidden", "collapse"):
        return "hidden"
    if w in ("visible", "initial", "revert", "revert-layer"):
        return "visible"
    if w in ("inherit", "unset"):
        return "-"
    return None


for style in json.load(open(sys.argv[1], encoding="utf-8")):
    result = {"display": ("-", False), "visibility": ("-", False)}
    for d in tinycss2.parse_declaration_list(style, skip_comments=True, skip_whitespace=True):
        if d.type != "declaration" or d.lower_name not in result:
            continue
        said = (display if d.lower_name == "display" else visibility)(idents(d.value))
        if said is None or (result[d.lower_name][1] and not d.important):
            continue
        result[d.lower_name] = (said, d.important)
    print(result["display"][0], result["visibility"][0])
