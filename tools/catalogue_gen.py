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

Beside the language files:

- text_groups.json names the group of every key ("groups": {"<group>": [keys]})
  and the groups whose texts every language is held to ("finished"). A key of
  a finished group that a language neither gives nor keeps in English fails.
- glossary/<code>.json holds a language's terms and the names it keeps as they
  are ("keptNames"), with the keys that may leave a name or a number out
  ("nameExceptions": {"<key>": ["Velk", "14"]}).

Every text a language gives is held to the rules of the catalogue: the plural
forms its language needs, {0} in a form that serves several counts, the kept
names and the digits of the English text, and the English text's blanks and
line breaks at either end. These faults read "<file>: error: <key>: <what>" and
are all listed before the build stops. Texts identical to the English ones
outside keepEnglish go into a report for review (--report).
"""

import argparse
import json
import os
import re
import sys

FORMS = ("zero", "one", "two", "few", "many", "other")
# The forms each language's counts need; the others may be given where the
# words differ (an Arabic zero, a Japanese one).
NEEDED_FORMS = {
    "ar": ("one", "two", "few", "many", "other"),
    "ru": ("one", "few", "other"),
    "de": ("one", "other"), "en": ("one", "other"), "es": ("one", "other"),
    "fr": ("one", "other"), "it": ("one", "other"), "pt": ("one", "other"),
}
# Names the English kept as they are where a language has no glossary yet.
KEPT_NAMES = ("Velk", "Google", "Apple", "Steam", "DB-IP", "TMDB", "libmpv")
DIGITS_RE = re.compile(r"[0-9]+")
BLANKS = " \t\n\u00a0"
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


class Texts(dict):
    """A language's own texts by key, with the keys it keeps in English."""
    keep = frozenset()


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
    result = Texts()
    result.keep = set(keep)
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


# ---------------------------------------------------------------- rules

def plural_category(code, n):
    """The CLDR cardinal category of a whole count."""
    if code == "ar":
        r = n % 100
        return ("zero" if n == 0 else "one" if n == 1 else "two" if n == 2
                else "few" if 3 <= r <= 10 else "many" if 11 <= r <= 99 else "other")
    if code == "ru":
        r10, r100 = n % 10, n % 100
        if r10 == 1 and r100 != 11:
            return "one"
        if 2 <= r10 <= 4 and not 12 <= r100 <= 14:
            return "few"
        return "many"
    if code in ("fr", "pt", "hi") and n in (0, 1):
        return "one"
    if code in ("fr", "pt", "es", "it") and n != 0 and n % 1000000 == 0:
        return "many"
    if code in ("de", "en", "tr", "es", "it") and n == 1:
        return "one"
    return "other"


def pick_form(code, forms, n):
    """The form a count shows: an exact 0, 1 or 2 first, then the category."""
    exact = {0: "zero", 1: "one", 2: "two"}.get(n)
    if exact in forms:
        return exact
    category = plural_category(code, n)
    if category == "two" and "two" not in forms:
        category = "few"
    return category if category in forms else "other"


# Enough counts to meet every category of every rule above at least twice.
SAMPLE_COUNTS = list(range(0, 250)) + [1000000, 2000000]


class Glossary:
    def __init__(self, kept_names, exceptions):
        self.kept_names = kept_names
        self.exceptions = exceptions  # key -> names and digit runs it may leave out


def read_glossary(path, code, english):
    """The glossary of one language; without one the names are kept and no
    key is excepted."""
    if not os.path.exists(path):
        return Glossary(list(KEPT_NAMES), {})
    src = Source(path)
    data = src.load()
    if not isinstance(data, dict):
        src.fail("the file must hold one JSON object")
    allowed = ("language", "address", "typography", "keptNames", "nameExceptions", "terms")
    for name in data:
        if name not in allowed:
            src.fail(f'unknown field "{name}" (fields: {", ".join(allowed)})')
    if data.get("language") != code:
        src.fail(f'"language" must be "{code}", the file\'s own code')
    kept = data.get("keptNames", list(KEPT_NAMES))
    if not isinstance(kept, list) or not all(isinstance(n, str) and n for n in kept):
        src.fail('"keptNames" must be a list of names')
    exceptions = data.get("nameExceptions", {})
    if not isinstance(exceptions, dict):
        src.fail('"nameExceptions" must be an object of key: [names]')
    for key, names in exceptions.items():
        if key not in english:
            src.fail(f'"nameExceptions" names unknown key "{key}"')
        if not isinstance(names, list) or not all(isinstance(n, str) for n in names):
            src.fail(f'"nameExceptions" of "{key}" must be a list of names')
    terms = data.get("terms", {})
    if not isinstance(terms, dict) or not all(isinstance(t, str) for t in terms.values()):
        src.fail('"terms" must be an object of English term: term')
    return Glossary(kept, {k: set(v) for k, v in exceptions.items()})


def read_groups(path, english):
    """The group of every key and the groups that are finished."""
    src = Source(path)
    data = src.load()
    if not isinstance(data, dict) or set(data) != {"finished", "groups"}:
        src.fail('the file must hold one object with "finished" and "groups"')
    groups = data["groups"]
    if not isinstance(groups, dict):
        src.fail('"groups" must be an object of group: [keys]')
    group_of = {}
    for group, keys in groups.items():
        if not isinstance(keys, list):
            src.fail(f'group "{group}" must be a list of keys')
        for key in keys:
            if key not in english:
                src.fail(f'{key}: in group "{group}" but not in en.json')
            if key in group_of:
                src.fail(f'{key}: in groups "{group_of[key]}" and "{group}"')
            group_of[key] = group
    for key in english:
        if key not in group_of:
            src.fail(f"{key}: in no group")
    finished = data["finished"]
    if not isinstance(finished, list):
        src.fail('"finished" must be a list of groups')
    for group in finished:
        if group not in groups:
            src.fail(f'"finished" names unknown group "{group}"')
    return group_of, set(finished)


def edges(text):
    """The blanks and line breaks at the start and at the end of a text."""
    body = text.strip(BLANKS)
    if not body:
        return (text, "")
    start = text.index(body)
    return (text[:start], text[start + len(body):])


def fixed_part(text):
    return PLACEHOLDER_RE.sub("\x00", text)


def check_rules(path, code, english, given, keep, group_of, finished, glossary):
    """The catalogue's rules for one language's texts: every fault found, as
    "<file>: error: <key>: <what>" lines, and the texts left as in English."""
    errors, identical = [], []

    def fault(key, what):
        errors.append(f"{path}: error: {key}: {what}")

    for key, (info, en_text) in english.items():
        if key not in given:
            if group_of.get(key) in finished and key not in keep:
                fault(key, f'no text and not kept in English, but group "{group_of[key]}" is finished')
            continue
        text = given[key]
        if code != "en" and text == en_text:
            identical.append(key)
        excepted = glossary.exceptions.get(key, set())
        if info.plural:
            needed = NEEDED_FORMS.get(code, ("other",))
            missing = [f for f in needed if f not in text]
            if missing:
                fault(key, f'plural form "{missing[0]}" is missing ({code} counts need {", ".join(needed)})')
            for form, form_text in text.items():
                served = [n for n in SAMPLE_COUNTS if pick_form(code, text, n) == form]
                if len(served) > 1 and "{0}" not in form_text:
                    fault(key, f"form {form} serves several counts ({served[0]}, {served[1]}, ...) "
                               "but does not show the count {0}")
            pairs = [(f"form {form}", t, en_text.get(form, en_text["other"])) for form, t in text.items()]
        else:
            pairs = [("", text, en_text)]
        for where, t, en_t in pairs:
            at = f"{where}: " if where else ""
            for name in glossary.kept_names:
                if name in fixed_part(en_t) and name not in fixed_part(t) and name not in excepted:
                    fault(key, f'{at}"{name}" is missing; the English names it')
            if not info.plural:
                have = set(DIGITS_RE.findall(fixed_part(t)))
                for run in DIGITS_RE.findall(fixed_part(en_t)):
                    if run not in have and run not in excepted:
                        fault(key, f'{at}the number {run} of the English text is missing')
            own, want = edges(t), edges(en_t)
            for side, a, b in (("starts", own[0], want[0]), ("ends", own[1], want[1])):
                if a != b:
                    fault(key, f"{at}{side} with {json.dumps(a)} where the English {side} with {json.dumps(b)}")
    return errors, identical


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
    # English first: every language falls back to it, and a text the
    # languages share is stored where English reads it, so the English texts
    # lie together rather than spread through the other languages' share.
    for key in keys:
        text = english[key.name][1]
        if key.plural:
            for form in ["other"] + [f for f in FORMS if f in text]:
                pool.ref(text[form])
        else:
            pool.ref(text)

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


def finished_table(english, group_of, finished):
    """One entry per key of a finished group, for the test that reads each of
    them in every language: the key, its group, its parameter count and a call
    of its member. A count is 100 (the form other nearly everywhere); other
    integers are 9000 + their place, texts "<<i>>"."""
    lines = ["// Generated by tools/catalogue_gen.py from app/l10n/*.json: do not edit.",
             "// The keys of the finished groups: {key, group, parameters, call}."]
    for name, (key, _) in english.items():
        if group_of.get(name) not in finished:
            continue
        args = []
        for i, (kind, _) in enumerate(key.params):
            if kind == "text":
                args.append(f'u"<<{i}>>"')
            else:
                args.append("qint64(100)" if key.plural and i == 0 else f"qint64({9000 + i})")
        lines.append(f'{{"{name}", "{group_of[name]}", {len(key.params)}, '
                     f"[](const AppLocalizations& l) {{ return l.{name}({', '.join(args)}); }}}},")
    return "\n".join(lines) + "\n"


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
    parser.add_argument("--report", help="where to list the texts left identical to the English ones")
    parser.add_argument("--finished-table", help="the keys of the finished groups, for the tests")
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
        group_of, finished = read_groups(os.path.join(args.sources, "text_groups.json"), english)
        errors, report = [], []
        for code in languages:
            if code == "en":
                given = {name: text for name, (_, text) in english.items()}
                glossary = Glossary(list(KEPT_NAMES), {})
                path = os.path.join(args.sources, "en.json")
            else:
                given = translations[code]
                glossary = read_glossary(os.path.join(args.sources, "glossary", f"{code}.json"),
                                         code, english)
                path = os.path.join(args.sources, f"{code}.json")
            faults, identical = check_rules(path, code, english, given, getattr(given, "keep", set()),
                                            group_of, finished, glossary)
            errors.extend(faults)
            report.extend(f"{code} {name}: {json.dumps(given[name], ensure_ascii=False)}"
                          for name in identical)
    except CatalogueError as e:
        print(e, file=sys.stderr)
        return 1
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    if args.report:
        write(args.report, "# Texts identical to the English ones and not in keepEnglish: "
                           "review each, then translate it or keep it in English.\n"
                           + "".join(line + "\n" for line in report))
    if args.finished_table:
        write(args.finished_table, finished_table(english, group_of, finished))

    header, source = generate(languages, english, translations)
    if args.header:
        write(args.header, header)
    if args.source:
        write(args.source, source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
