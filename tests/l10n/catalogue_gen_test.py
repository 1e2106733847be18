"""Checks that the catalogue generator refuses malformed language files and
accepts the real ones."""

import json
import os
import sys
import tempfile
import unittest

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
        for code in LANGUAGES:
            if code != "en":
                catalogue_gen.read_language(os.path.join(sources, f"{code}.json"), code, keys)
        self.assertGreater(len(keys), 1800)


if __name__ == "__main__":
    unittest.main()
