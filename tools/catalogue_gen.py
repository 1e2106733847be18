#!/usr/bin/env python3
"""Generates the C++ text catalogue from the language files in app/l10n/.

Each language has one JSON file, <code>.json:

    {
      "language": "de",
      "keepEnglish": ["feedTitle", ...],        (not in en.json)
      "texts": { "<key>": <text>, ... }
    }

en.json defines every key. A fixed text is a plain string. A text with
parameters is {"params": ["int: <meaning>", "text: <meaning>"], "text": "..."}
and a count text {"params": [...], "plural": {"one": "...", "other": "..."}}
whose first parameter is the integer count. {0}, {1}, ... mark where the
parameters go; no other braces may appear. The other languages give a string
for a fixed or parameter text and a form object for a count text; a key they
do not give, or list in keepEnglish, shows the English text.

Any fault in a file stops the build with "<file>: error: <what>".
"""

import argparse
import json
import os
import re
import sys

FORMS = ("zero", "one", "two", "few", "many", "other")
KINDS = {"int": "qint64", "text": "QStringView"}
KEY_RE = re.compile(r"[a-z][A-Za-z0-9]*\Z")
PLACEHOLDER_RE = re.compile(r"\{(\d+)\}")
# Members of AppLocalizations and C++ words that a key must not shadow.
RESERVED = {
    "localeName", "language", "supportedLocales", "delegate", "of",
    "fixedText", "formatText", "pluralText", "format", "setScope", "Arg",
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch",
    "char", "class", "const", "constexpr", "continue", "default", "delete", "do",
    "double", "else", "enum", "explicit", "export", "extern", "false", "float",
    "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace",
    "new", "noexcept", "not", "nullptr", "operator", "or", "private", "protected",
    "public", "register", "return", "short", "signed", "sizeof", "static",
    "struct", "switch", "template", "this", "throw", "true", "try", "typedef",
    "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "while", "xor", "emit", "signals", "slots",
}


class CatalogueError(Exception):
    pass


class Source:
    """One language file; every complaint names it."""

    def __init__(self, path):
        self.path = path

    def fail(self, message):
        raise CatalogueError(f"{self.path}: error: {message}")

    def load(self):
        def no_duplicates(pairs):
            seen = {}
            for name, value in pairs:
                if name in seen:
                    self.fail(f'"{name}" appears twice in one object')
                seen[name] = value
            return seen

        try:
            with open(self.path, encoding="utf-8") as f:
                return json.load(f, object_pairs_hook=no_duplicates)
        except OSError as e:
            self.fail(f"cannot read: {e.strerror}")
        except UnicodeDecodeError:
            self.fail("not UTF-8")
        except json.JSONDecodeError as e:
            self.fail(f"line {e.lineno}, column {e.colno}: {e.msg}")


class Key:
    def __init__(self, name, index, params, plural):
        self.name = name
        self.index = index
        self.params = params  # list of (kind, meaning)
        self.plural = plural  # True for a count text


def check_text(src, where, text, param_count, required):
    """Checks the placeholders of one text against the key's parameters."""
    if not isinstance(text, str):
        src.fail(f"{where}: the text must be a string")
    used = set()
    for m in PLACEHOLDER_RE.finditer(text):
        n = int(m.group(1))
        if n >= param_count:
            if param_count == 0:
                src.fail(f"{where}: {{{n}}} in a text without parameters")
            src.fail(f"{where}: {{{n}}} but the key has {param_count} parameter(s)")
        used.add(n)
    rest = PLACEHOLDER_RE.sub("", text)
    if "{" in rest or "}" in rest:
        src.fail(f"{where}: a brace that is not a placeholder {{0}}, {{1}}, ...")
    missing = sorted(set(required) - used)
    if missing:
        src.fail(f"{where}: parameter {{{missing[0]}}} is never set in")


def check_forms(src, where, forms, param_count):
    if not isinstance(forms, dict):
        src.fail(f"{where}: a count text takes an object of plural forms")
    for form in forms:
        if form not in FORMS:
            src.fail(f'{where}: unknown plural form "{form}" (forms: {", ".join(FORMS)})')
    if "other" not in forms:
        src.fail(f'{where}: the plural form "other" is missing')
    # The count may be left out of a form ("1 follower"); the others may not.
    for form, text in forms.items():
        check_text(src, f"{where}, form {form}", text, param_count, range(1, param_count))


def check_top(src, data, expected_language, allowed):
    if not isinstance(data, dict):
        src.fail("the file must hold one JSON object")
    for name in data:
        if name not in allowed:
            src.fail(f'unknown field "{name}" (fields: {", ".join(allowed)})')
    if data.get("language") != expected_language:
        src.fail(f'"language" must be "{expected_language}", the file\'s own code')
    texts = data.get("texts")
    if not isinstance(texts, dict):
        src.fail('"texts" must be an object of key: text')
    return texts


def read_english(path):
    src = Source(path)
    texts = check_top(src, src.load(), "en", ("language", "texts"))
    keys = {}
    for name, value in texts.items():
        if not KEY_RE.match(name):
            src.fail(f'key "{name}": keys are lower camel case letters and digits')
        if name in RESERVED:
            src.fail(f'key "{name}": the name is taken by the catalogue or by C++')
        where = f'key "{name}"'
        if isinstance(value, str):
            check_text(src, where, value, 0, ())
            keys[name] = (Key(name, len(keys), [], False), value)
            continue
        if not isinstance(value, dict):
            src.fail(f"{where}: a text is a string or an object with params")
        for field in value:
            if field not in ("params", "text", "plural"):
                src.fail(f'{where}: unknown field "{field}" (fields: params, text, plural)')
        params = value.get("params")
        if not isinstance(params, list) or not params:
            src.fail(f'{where}: "params" must be a non-empty list such as ["int: the count"]')
        parsed = []
        for p in params:
            m = re.match(r"(\w+): (\S.*)\Z", p) if isinstance(p, str) else None
            if not m or m.group(1) not in KINDS:
                src.fail(f'{where}: parameter "{p}" must read "int: <meaning>" or "text: <meaning>"')
            parsed.append((m.group(1), m.group(2)))
        if ("text" in value) == ("plural" in value):
            src.fail(f'{where}: give exactly one of "text" and "plural"')
        if "plural" in value:
            if parsed[0][0] != "int":
                src.fail(f"{where}: the first parameter of a count text is the integer count")
            check_forms(src, where, value["plural"], len(parsed))
            keys[name] = (Key(name, len(keys), parsed, True), dict(value["plural"]))
        else:
            check_text(src, where, value["text"], len(parsed), range(len(parsed)))
            keys[name] = (Key(name, len(keys), parsed, False), value["text"])
    if not keys:
        src.fail("no keys")
    return keys


def read_language(path, code, english):
    src = Source(path)
    data = src.load()
    texts = check_top(src, data, code, ("language", "keepEnglish", "texts"))
    keep = data.get("keepEnglish", [])
    if not isinstance(keep, list):
        src.fail('"keepEnglish" must be a list of keys')
    seen = set()
    for name in keep:
        if not isinstance(name, str) or name not in english:
            src.fail(f'"keepEnglish" names unknown key "{name}"')
        if name in seen:
            src.fail(f'"keepEnglish" names "{name}" twice')
        if name in texts:
            src.fail(f'"{name}" is both kept in English and given a text')
        seen.add(name)
    result = {}
    for name, value in texts.items():
        if name not in english:
            src.fail(f'unknown key "{name}" (not in en.json)')
        key, _ = english[name]
        where = f'key "{name}"'
        if key.plural:
            check_forms(src, where, value, len(key.params))
            result[name] = dict(value)
        else:
            if not isinstance(value, str):
                src.fail(f"{where}: the English text is not a count text, so this must be a string")
            check_text(src, where, value, len(key.params), range(len(key.params)))
            result[name] = value
    return result


# ---------------------------------------------------------------- output

def cpp_literal(text):
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "?":
            out.append("\\?")
        elif ch == "\n":
            out.append("\\n")
        elif 0x20 <= c < 0x7F:
            out.append(ch)
        elif c < 0x20 or c == 0x7F:
            out.append("\\%03o" % c)
        elif c <= 0xFFFF:
            out.append("\\u%04X" % c)
        else:
            out.append("\\U%08X" % c)
    return "".join(out)


def utf16_size(text):
    return len(text.encode("utf-16-le")) // 2


class TextPool:
    """All texts of all languages, each stored once, each ended by a 0."""

    def __init__(self):
        self.offsets = {}
        self.texts = []
        self.size = 0

    def ref(self, text):
        if text not in self.offsets:
            self.offsets[text] = self.size
            self.texts.append(text)
            self.size += utf16_size(text) + 1
        return (self.offsets[text], utf16_size(text))


NO_TEXT = (0xFFFFFFFF, 0)


def param_list(key):
    return ", ".join(f"{KINDS[kind]} a{i}" for i, (kind, _) in enumerate(key.params))


def generate(languages, english, translations):
    keys = [k for k, _ in english.values()]
    plural_keys = [k for k in keys if k.plural]
    plural_index = {k.name: i for i, k in enumerate(plural_keys)}
    pool = TextPool()

    tables = []
    for code in languages:
        own = translations.get(code, {})
        refs, forms = [], []
        for key in keys:
            text = own.get(key.name, english[key.name][1])
            if key.plural:
                refs.append(pool.ref(text["other"]))
                forms.extend(pool.ref(text[f]) if f in text else NO_TEXT for f in FORMS)
            else:
                refs.append(pool.ref(text))
        tables.append((code, refs, forms))

    inc = ["// Generated by tools/catalogue_gen.py from app/l10n/*.json: do not edit.",
           "// The text keys of AppLocalizations, one member each.", ""]
    # Fixed texts are read inline; texts with parameters are built out of line.
    for key in keys:
        for i, (kind, meaning) in enumerate(key.params):
            inc.append(f"// {{{i}}} {kind}: {meaning}")
        if key.params:
            inc.append(f"QString {key.name}({param_list(key)}) const;")
        else:
            inc.append(f"QString {key.name}() const {{ return fixedText({key.index}); }}")
    inc.append("")

    cpp = ["// Generated by tools/catalogue_gen.py from app/l10n/*.json: do not edit.",
           '#include "app/l10n/app_localizations.h"',
           '#include "app/l10n/catalogue_tables.h"', "",
           "namespace kestu {", "namespace l10n::detail {", "",
           f"static_assert(languageCount == {len(languages)});",
           f"extern const int keyCount = {len(keys)};",
           f"extern const int pluralKeyCount = {len(plural_keys)};", "",
           "extern const char16_t textData[] ="]
    for text in pool.texts:
        cpp.append(f'    u"{cpp_literal(text)}\\0"')
    cpp[-1] += ";"
    cpp.append(f"static_assert(sizeof(textData) / sizeof(char16_t) == {pool.size} + 1);")
    cpp.append("")

    def rows(refs):
        lines = []
        for i in range(0, len(refs), 6):
            lines.append("    " + " ".join("{%du, %du}," % r for r in refs[i:i + 6]))
        return lines or ["    {0u, 0u},"]

    for code, refs, forms in tables:
        cpp.append(f"static const TextRef {code}Keys[] = {{")
        cpp.extend(rows(refs))
        cpp.append("};")
        cpp.append(f"static const TextRef {code}Forms[] = {{")
        cpp.extend(rows(forms))
        cpp.append("};")
    cpp.append("")
    cpp.append("extern const LanguageTables languageTables[languageCount] = {")
    for code, _, _ in tables:
        cpp.append(f"    {{{code}Keys, {code}Forms}},")
    cpp.append("};")
    cpp.append("")
    cpp.append("} // namespace l10n::detail")
    cpp.append("")
    for key in keys:
        args = ", ".join(f"a{i}" for i in range(len(key.params)))
        if key.plural:
            body = f"return pluralText({plural_index[key.name]}, a0, {{{args}}});"
        elif key.params:
            body = f"return formatText({key.index}, {{{args}}});"
        else:
            continue
        cpp.append(f"QString AppLocalizations::{key.name}({param_list(key)}) const {{ {body} }}")
    cpp.append("")
    cpp.append("} // namespace kestu")
    cpp.append("")
    return "\n".join(inc), "\n".join(cpp)


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sources", required=True, help="folder of the <code>.json files")
    parser.add_argument("--languages", required=True, help="language codes, comma-separated, in table order")
    parser.add_argument("--header", help="the member declarations to write")
    parser.add_argument("--source", help="the tables and members to write")
    args = parser.parse_args()

    languages = args.languages.split(",")
    try:
        if "en" not in languages:
            raise CatalogueError("error: the languages must include en, the source language")
        english = read_english(os.path.join(args.sources, "en.json"))
        translations = {}
        for code in languages:
            if code != "en":
                path = os.path.join(args.sources, f"{code}.json")
                translations[code] = read_language(path, code, english)
    except CatalogueError as e:
        print(e, file=sys.stderr)
        return 1

    header, source = generate(languages, english, translations)
    if args.header:
        write(args.header, header)
    if args.source:
        write(args.source, source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
