#!/usr/bin/env python3
"""The catalogue walk: every text of the program that is not English is translated, and the
catalogue holds nothing else.

Rule: in the program's sources (the folders given), every string literal holding a Japanese
character (kana, kanji, full-width forms, CJK punctuation), adjacent literals joined as the
compiler joins them, must be the whole argument of Tr("...") or N_("..."), unless it is named in
NOT_TEXTS below. The texts so marked, whatever their characters, are the catalogue's source
texts: each must have an entry in every catalogue, translated (not empty, not fuzzy, no Japanese
left, the same printf directives), and each catalogue entry must be such a text.

usage: catalogue_walk.py SOURCE_ROOT CATALOGUE.po FOLDER...
"""
import os
import re
import sys

# Japanese literals that are no text for the user, with the reason.
NOT_TEXTS = {
    "ＭＳ Ｐゴシック": "a font family name, which the window substitutes",
}

JAPANESE = re.compile("[\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]")
DIRECTIVE = re.compile(r"%[-+ #0]*[0-9*]*(?:\.[0-9*]+)?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcspn%]")
MARKERS = ("Tr", "N_")


def unescape(body):
    out, i = [], 0
    simple = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0", "a": "\a"}
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            n = body[i + 1]
            if n == "x":
                m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
                out.append(chr(int(m.group(0), 16)))
                i += 2 + len(m.group(0))
                continue
            out.append(simple.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def tokens(text):
    """(kind, value, line) for identifiers, string literals and single punctuation characters;
    comments, character literals, numbers and preprocessor lines are left out."""
    i, line, n = 0, 1, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations (its strings are file names).
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.index("*/", i + 2)
            line += text.count("\n", i, end)
            i = end + 2
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:])
        if m:
            end = text.index(")" + m.group(1) + '"', i + m.end())
            yield ("string", text[i + m.end():end], line)
            line += text.count("\n", i, end)
            i = end + len(m.group(1)) + 2
            continue
        m = re.match(r'(?:u8|u|U|L)?"', text[i:])
        if m:
            j = i + m.end()
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            yield ("string", unescape(text[i + m.end():j]), line)
            i = j + 1
            continue
        m = re.match(r"(?:u8|u|U|L)?'", text[i:])
        if m:
            j = i + m.end()
            while text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        m = re.match(r"[A-Za-z_][A-Za-z_0-9]*", text[i:])
        if m:
            yield ("name", m.group(0), line)
            i += m.end()
            continue
        m = re.match(r"[0-9][0-9A-Za-z_.']*", text[i:])
        if m:
            i += m.end()
            continue
        yield ("punct", c, line)
        i += 1


def literals(text):
    """(text, line, marked) for each literal, adjacent ones joined; marked when it is the
    whole argument of a marker."""
    toks = list(tokens(text))
    k = 0
    while k < len(toks):
        if toks[k][0] != "string":
            k += 1
            continue
        start, value = k, ""
        while k < len(toks) and toks[k][0] == "string":
            value += toks[k][1]
            k += 1
        marked = (start >= 2 and toks[start - 1] == ("punct", "(", toks[start - 1][2]) and
                  toks[start - 2][0] == "name" and toks[start - 2][1] in MARKERS and
                  k < len(toks) and toks[k][:2] == ("punct", ")"))
        yield value, toks[start][2], marked


def read_po(path):
    """{msgid: (msgstr, fuzzy)} of a .po file (no plural forms, no contexts)."""
    entries, fuzzy, field, current = {}, False, None, {}

    def flush():
        nonlocal current, fuzzy
        if "msgid" in current:
            entries[current["msgid"]] = (current.get("msgstr", ""), fuzzy)
        current, fuzzy = {}, False

    with open(path, encoding="utf-8") as f:
        for raw in f:
            s = raw.strip()
            if not s:
                continue
            if s.startswith("#,") and "fuzzy" in s:
                fuzzy = True
            if s.startswith("#"):
                continue
            m = re.match(r'(msgid|msgstr)\s+"(.*)"$', s)
            if m:
                if m.group(1) == "msgid":
                    flush()
                field = m.group(1)
                current[field] = unescape(m.group(2))
                continue
            m = re.match(r'"(.*)"$', s)
            if m and field:
                current[field] += unescape(m.group(1))
                continue
            raise SystemExit(f"{path}: cannot read the line {raw!r}")
    flush()
    entries.pop("", None)  # the header
    return entries


def main():
    root, po, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    faults, marked = [], {}
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(base, name)
                where = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for value, line, is_marked in literals(text):
                    if is_marked:
                        marked.setdefault(value, f"{where}:{line}")
                    elif JAPANESE.search(value) and value not in NOT_TEXTS:
                        faults.append(f"{where}:{line}: not marked with Tr or N_: {value!r}")
    catalogue = read_po(po)
    for value, where in sorted(marked.items(), key=lambda e: e[1]):
        if value not in catalogue:
            faults.append(f"{where}: no entry in {os.path.basename(po)}: {value!r}")
            continue
        text, fuzzy = catalogue[value]
        if not text or fuzzy:
            faults.append(f"{where}: the entry is not translated: {value!r}")
        elif JAPANESE.search(text):
            faults.append(f"{where}: the translation is not English: {text!r}")
        elif DIRECTIVE.findall(value) != DIRECTIVE.findall(text):
            faults.append(f"{where}: the translation's directives differ: {text!r}")
    for value in sorted(set(catalogue) - set(marked)):
        faults.append(f"{os.path.basename(po)}: entry used nowhere: {value!r}")
    for fault in faults:
        print(fault)
    print(f"{len(marked)} texts, {len(catalogue)} catalogue entries, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
