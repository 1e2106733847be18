"""Checks that the catalogue generator refuses malformed language files and
accepts the real ones."""

import io
import json
import os
import sys
import tempfile
import unittest
import unittest.mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import catalogue_gen  # noqa: E402

LANGUAGES = ["ar", "de", "en", "es", "fr", "hi", "id", "it", "ja", "pt", "ru", "tr", "zh"]

ENGLISH = {
    "language": "en",
    "texts": {
        "hello": "Hello",
        "greet": {"params": ["text: a name"], "text": "Hi, {0}"},
        "sent": {"params": ["int: a count", "text: where"], "text": "Sent {0} to {1}"},
        "tracks": {"params": ["int: the count"], "plural": {"one": "1 track", "other": "{0} tracks"}},
    },
}


def german(**texts):
    return {"language": "de", "keepEnglish": [], "texts": texts}


class Fixture:
    def __init__(self, test):
        self.dir = tempfile.TemporaryDirectory()
        test.addCleanup(self.dir.cleanup)

    def put(self, code, data):
        path = os.path.join(self.dir.name, f"{code}.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(data if isinstance(data, str) else json.dumps(data, ensure_ascii=False))
        return path


class RefusesMalformedFiles(unittest.TestCase):
    def check(self, english, other, message):
        fx = Fixture(self)
        en = fx.put("en", english)
        with self.assertRaises(catalogue_gen.CatalogueError) as caught:
            keys = catalogue_gen.read_english(en)
            if other is not None:
                catalogue_gen.read_language(fx.put("de", other), "de", keys)
        self.assertIn(message, str(caught.exception))
        self.assertIn(": error: ", str(caught.exception))

    def test_english_faults(self):
        def en(**texts):
            return {"language": "en", "texts": texts}

        cases = [
            ('{"language": "en", "texts": {"a": "A",}}', "line 1, column 39"),
            ('{"language": "en", "texts": {"a": "A", "a": "B"}}', '"a" appears twice'),
            (en(a="{0} away"), "{0} in a text without parameters"),
            (en(a={"params": ["int: n"], "text": "{1}"}), "{1} but the key has 1 parameter(s)"),
            (en(a={"params": ["int: n", "text: t"], "text": "{0}"}), "parameter {1} is never set in"),
            (en(a={"params": ["number: n"], "text": "{0}"}), 'must read "int: <meaning>"'),
            (en(a={"params": [], "text": "x"}), '"params" must be a non-empty list'),
            (en(a={"params": ["int: n"]}), 'exactly one of "text" and "plural"'),
            (en(a={"params": ["text: t"], "plural": {"other": "{0}"}}), "first parameter of a count text"),
            (en(a={"params": ["int: n"], "plural": {"one": "1"}}), 'plural form "other" is missing'),
            (en(a={"params": ["int: n"], "plural": {"several": "x", "other": "{0}"}}),
             'unknown plural form "several"'),
            (en(a="a { brace"), "a brace that is not a placeholder"),
            (en(a="{x}"), "a brace that is not a placeholder"),
            (en(Bad="x"), 'key "Bad": keys are lower camel case'),
            (en(delete="x"), 'key "delete": the name is taken'),
            (en(localeName="x"), 'key "localeName": the name is taken'),
            (en(a=["x"]), "a text is a string or an object with params"),
            ({"language": "de", "texts": {}}, '"language" must be "en"'),
            ({"language": "en", "texts": {}, "extra": 1}, 'unknown field "extra"'),
            ({"language": "en", "texts": {}}, "no keys"),
            ("[]", "the file must hold one JSON object"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                self.check(data, None, message)

    def test_translation_faults(self):
        cases = [
            (german(nope="x"), 'unknown key "nope" (not in en.json)'),
            (german(hello="Hallo {0}"), "{0} in a text without parameters"),
            (german(greet="Hallo"), "parameter {0} is never set in"),
            (german(sent="{0} an {2}"), "{2} but the key has 2 parameter(s)"),
            (german(tracks="{0} Titel"), "a count text takes an object of plural forms"),
            (german(tracks={"one": "{0} Titel"}), 'plural form "other" is missing'),
            (german(hello={"other": "Hallo"}), "must be a string"),
            ({"language": "fr", "texts": {}}, '"language" must be "de"'),
            ({"language": "de", "keepEnglish": ["nope"], "texts": {}},
             '"keepEnglish" names unknown key "nope"'),
            ({"language": "de", "keepEnglish": ["hello", "hello"], "texts": {}},
             '"keepEnglish" names "hello" twice'),
            ({"language": "de", "keepEnglish": ["hello"], "texts": {"hello": "Hallo"}},
             '"hello" is both kept in English and given a text'),
            ({"language": "de", "texts": {}, "comment": "x"}, 'unknown field "comment"'),
            ('{"language": "de", "texts": {', "line 1, column 30"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                self.check(ENGLISH, data, message)

    def test_a_missing_file(self):
        fx = Fixture(self)
        with self.assertRaises(catalogue_gen.CatalogueError) as caught:
            catalogue_gen.read_english(os.path.join(fx.dir.name, "en.json"))
        self.assertIn("cannot read", str(caught.exception))


# The rules of the catalogue, on a small catalogue of one finished group.
RULES_ENGLISH = {
    "language": "en",
    "texts": {
        "hello": "Hello",
        "codeFrom": "Code from Velk",
        "graceDays": "Everything goes. 14 days to change your mind.",
        "acceptPrefix": "I accept the ",
        "body": "First.\n\nSecond.",
        "tracks": {"params": ["int: the count"], "plural": {"one": "1 track", "other": "{0} tracks"}},
        "later": "Later",
    },
}
RULES_GROUPS = {
    "finished": ["basics"],
    "groups": {
        "basics": ["hello", "codeFrom", "graceDays", "acceptPrefix", "body", "tracks"],
        "rest": ["later"],
    },
}
SOUND = {
    "de": {"hello": "Hallo", "codeFrom": "Code von Velk",
           "graceDays": "Alles geht. 14 Tage, um es dir anders zu überlegen.",
           "acceptPrefix": "Ich akzeptiere die ", "body": "Erstens.\n\nZweitens.",
           "tracks": {"one": "{0} Titel", "other": "{0} Titel"}},
    "fr": {"tracks": {"one": "{0} morceau", "other": "{0} morceaux"}},
    "ru": {"tracks": {"one": "{0} трек", "few": "{0} трека", "other": "{0} треков"}},
    "ar": {"tracks": {"zero": "لا مسارات", "one": "مسار واحد", "two": "مساران",
                      "few": "{0} مسارات", "many": "{0} مسارًا", "other": "{0} مسار"}},
    "ja": {"tracks": {"other": "{0}曲"}},
}


class HoldsTextsToTheRules(unittest.TestCase):
    def run_rules(self, code, texts, keep=(), glossary=None, groups=RULES_GROUPS):
        fx = Fixture(self)
        keys = catalogue_gen.read_english(fx.put("en", RULES_ENGLISH))
        path = fx.put(code, {"language": code, "keepEnglish": list(keep), "texts": texts})
        given = catalogue_gen.read_language(path, code, keys)
        group_of, finished = catalogue_gen.read_groups(fx.put("text_groups", groups), keys)
        os.makedirs(os.path.join(fx.dir.name, "glossary"))
        if glossary is not None:
            fx.put(os.path.join("glossary", code), dict(glossary, language=code))
        gloss = catalogue_gen.read_glossary(os.path.join(fx.dir.name, "glossary", f"{code}.json"), code, keys)
        errors, identical = catalogue_gen.check_rules(path, code, keys, given, given.keep,
                                                      group_of, finished, gloss)
        for e in errors:
            self.assertRegex(e, r"^\S+\.json: error: [a-z]\w*: \S")
        return errors, identical

    def test_sound_texts_pass(self):
        for code, texts in SOUND.items():
            with self.subTest(code=code):
                keep = [k for k in RULES_GROUPS["groups"]["basics"] if k not in texts]
                self.assertEqual(self.run_rules(code, texts, keep), ([], []))

    def test_each_rule_rejects_its_fault(self):
        de = SOUND["de"]
        cases = [
            ("de", {k: v for k, v in de.items() if k != "body"},
             'body: no text and not kept in English, but group "basics" is finished'),
            ("ru", {"tracks": {"one": "{0} трек", "other": "{0} треков"}},
             'tracks: plural form "few" is missing (ru counts need one, few, other)'),
            ("ar", {"tracks": {"one": "مسار واحد", "few": "{0} مسارات", "other": "{0} مسار"}},
             'tracks: plural form "two" is missing'),
            ("de", dict(de, tracks={"other": "{0} Titel"}), 'tracks: plural form "one" is missing'),
            ("fr", {"tracks": {"one": "un morceau", "other": "{0} morceaux"}},
             "tracks: form one serves several counts (0, 1, ...) but does not show the count {0}"),
            ("ru", {"tracks": {"one": "трек", "few": "{0} трека", "other": "{0} треков"}},
             "tracks: form one serves several counts (1, 21, ...)"),
            ("ja", {"tracks": {"other": "曲"}}, "tracks: form other serves several counts"),
            ("de", dict(de, codeFrom="Code aus der App"),
             'codeFrom: "Velk" is missing; the English names it'),
            ("de", dict(de, graceDays="Alles geht. Vierzehn Tage Bedenkzeit."),
             "graceDays: the number 14 of the English text is missing"),
            ("de", dict(de, acceptPrefix="Ich akzeptiere die"),
             'acceptPrefix: ends with "" where the English ends with " "'),
            ("de", dict(de, hello=" Hallo"), 'hello: starts with " " where the English starts with ""'),
            ("de", dict(de, body="Erstens.\n\nZweitens.\n"),
             'body: ends with "\\n" where the English ends with ""'),
        ]
        for code, texts, message in cases:
            with self.subTest(message=message):
                # The German cases give every key; the others keep the rest in English.
                keep = [] if code == "de" else [k for k in RULES_GROUPS["groups"]["basics"] if k not in texts]
                errors, _ = self.run_rules(code, texts, keep)
                self.assertTrue(any(message in e for e in errors), errors)

    def test_what_does_not_fail(self):
        de = SOUND["de"]
        # Kept in English, or of a group that is not finished: no text needed.
        self.assertEqual(self.run_rules("de", {k: v for k, v in de.items() if k != "body"}, ["body"])[0], [])
        self.assertEqual(self.run_rules("de", {}, groups=dict(RULES_GROUPS, finished=[]))[0], [])
        # The glossary lets a key leave out a name or a number.
        texts = dict(de, codeFrom="Code aus der App", graceDays="Alles geht. Vierzehn Tage Bedenkzeit.")
        self.assertEqual(self.run_rules("de", texts, glossary={
            "keptNames": ["Velk"], "nameExceptions": {"codeFrom": ["Velk"], "graceDays": ["14"]}})[0], [])
        # A single-count form may leave the count out; a zero form as well.
        self.assertEqual(self.run_rules("ar", SOUND["ar"], list(SOUND["de"].keys() - {"tracks"}))[0], [])

    def test_texts_identical_to_english_are_reported_not_failed(self):
        texts = dict(SOUND["de"], hello="Hello")
        self.assertEqual(self.run_rules("de", texts), ([], ["hello"]))

    def test_every_fault_is_listed(self):
        texts = dict(SOUND["de"], hello=" Hallo", codeFrom="Code")
        errors, _ = self.run_rules("de", texts)
        self.assertEqual(len(errors), 2, errors)

    def test_group_and_glossary_faults(self):
        def groups_fault(groups, message):
            fx = Fixture(self)
            keys = catalogue_gen.read_english(fx.put("en", RULES_ENGLISH))
            with self.assertRaises(catalogue_gen.CatalogueError) as caught:
                catalogue_gen.read_groups(fx.put("text_groups", groups), keys)
            self.assertIn(message, str(caught.exception))

        basics = RULES_GROUPS["groups"]["basics"]
        groups_fault({"finished": [], "groups": {"basics": basics}}, "text_groups.json: error: later: in no group")
        groups_fault({"finished": [], "groups": {"a": basics, "b": ["later", "hello"]}},
                     'hello: in groups "a" and "b"')
        groups_fault({"finished": [], "groups": {"a": basics + ["later", "nope"]}},
                     'nope: in group "a" but not in en.json')
        groups_fault({"finished": ["b"], "groups": {"a": basics + ["later"]}}, '"finished" names unknown group "b"')

        fx = Fixture(self)
        keys = catalogue_gen.read_english(fx.put("en", RULES_ENGLISH))
        with self.assertRaises(catalogue_gen.CatalogueError) as caught:
            catalogue_gen.read_glossary(fx.put("de", {"language": "de", "nameExceptions": {"nope": ["Velk"]}}),
                                        "de", keys)
        self.assertIn('"nameExceptions" names unknown key "nope"', str(caught.exception))

    def test_the_generator_stops_the_build_listing_the_faults(self):
        fx = Fixture(self)
        fx.put("en", RULES_ENGLISH)
        fx.put("text_groups", RULES_GROUPS)
        fx.put("de", {"language": "de", "texts": dict(SOUND["de"], hello="Hello", codeFrom="Code")})
        report = os.path.join(fx.dir.name, "report.txt")
        argv = ["catalogue_gen.py", "--sources", fx.dir.name, "--languages", "de,en", "--report", report]
        with unittest.mock.patch.object(sys, "argv", argv), \
                unittest.mock.patch.object(sys, "stderr", io.StringIO()) as err:
            self.assertEqual(catalogue_gen.main(), 1)
        self.assertIn("de.json: error: codeFrom: \"Velk\" is missing", err.getvalue())
        fx.put("de", {"language": "de", "texts": dict(SOUND["de"], hello="Hello")})
        with unittest.mock.patch.object(sys, "argv", argv):
            self.assertEqual(catalogue_gen.main(), 0)
        with open(report, encoding="utf-8") as f:
            self.assertIn('de hello: "Hello"', f.read())


class Generates(unittest.TestCase):
    def test_missing_texts_fall_back_to_english(self):
        fx = Fixture(self)
        keys = catalogue_gen.read_english(fx.put("en", ENGLISH))
        de = catalogue_gen.read_language(
            fx.put("de", german(greet="Hallo, {0}!", tracks={"one": "{0} Titel", "other": "{0} Titel"})),
            "de", keys)
        header, source = catalogue_gen.generate(["de", "en"], keys, {"de": de})
        self.assertIn("QString hello() const { return fixedText(0); }", header)
        self.assertIn("QString greet(QStringView a0) const;", header)
        self.assertIn("QString sent(qint64 a0, QStringView a1) const;", header)
        self.assertIn('u"Hallo, {0}!\\0"', source)
        # "Hello" is stored once and read by both languages.
        self.assertEqual(source.count('u"Hello\\0"'), 1)
        de_table = source.split("static const TextRef deKeys[] = {")[1].split("};")[0]
        en_table = source.split("static const TextRef enKeys[] = {")[1].split("};")[0]
        self.assertEqual(de_table.split()[0:2], en_table.split()[0:2])
        self.assertNotEqual(de_table.split()[2:4], en_table.split()[2:4])

    def test_escapes_for_cpp(self):
        self.assertEqual(catalogue_gen.cpp_literal('a"b\\c?\n\u00e9\U0001F30C'),
                         'a\\"b\\\\c\\?\\n\\u00E9\\U0001F30C')
        self.assertEqual(catalogue_gen.utf16_size("\U0001F30C"), 2)

    def test_the_real_language_files_are_sound(self):
        sources = os.path.join(ROOT, "app", "l10n")
        keys = catalogue_gen.read_english(os.path.join(sources, "en.json"))
        group_of, finished = catalogue_gen.read_groups(os.path.join(sources, "text_groups.json"), keys)
        for code in LANGUAGES:
            if code != "en":
                path = os.path.join(sources, f"{code}.json")
                given = catalogue_gen.read_language(path, code, keys)
                glossary = catalogue_gen.read_glossary(
                    os.path.join(sources, "glossary", f"{code}.json"), code, keys)
                errors, _ = catalogue_gen.check_rules(path, code, keys, given, given.keep,
                                                      group_of, finished, glossary)
                self.assertEqual(errors, [])
        self.assertGreater(len(keys), 1800)


if __name__ == "__main__":
    unittest.main()
