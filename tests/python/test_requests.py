"""The texts the package sends to libedclean, what it refuses to send, and
the documents it frees; seen through the probe library. The requests are
those of the library's plain answer (protect=False): with the protections,
the policy library writes the requests the core sees."""
from __future__ import annotations

import ctypes
import os
import unittest

import edclean
import probe
from support import TreeTest

probe.require_probe()


class RequestTexts(TreeTest):
    def setUp(self) -> None:
        super().setUp()
        self.make(dirs=["a"], empty=["z"], data=["keep"])

    def test_a_plain_scan_sends_empty_options_and_the_roots_as_given(self) -> None:
        edclean.scan([self.root], protect=False)
        self.assertEqual(probe.last_text("options"), b"{}")
        self.assertEqual(probe.last_json("roots"), [self.root])

    def test_each_option_sends_its_own_key_only_when_it_differs_from_the_default(self) -> None:
        cases = [
            ({"include_hidden": False, "include_zero_byte": True, "exclude": [],
              "one_file_system": False, "report_skipped": False, "cascade": False}, b"{}"),
            ({"include_hidden": True}, b'{"include_hidden":true}'),
            ({"include_zero_byte": False}, b'{"include_zero_byte":false}'),
            ({"exclude": ["node_modules", b"b/*/c", "caf\u00e9"]},
             '{"exclude":["node_modules","b/*/c","caf\u00e9"]}'.encode()),
            ({"one_file_system": True}, b'{"one_file_system":true}'),
            ({"report_skipped": True}, b'{"report_skipped":true}'),
            ({"cascade": True}, b'{"cascade":true}'),
            ({"include_hidden": 1, "one_file_system": "yes"}, b'{"include_hidden":true,"one_file_system":true}'),
        ]
        for options, sent in cases:
            with self.subTest(options=options):
                edclean.scan([self.root], protect=False, **options)
                self.assertEqual(probe.last_text("options"), sent)

    def test_odd_paths_travel_as_exact_json_strings(self) -> None:
        names = ['quo"te', "back\\slash", "new\nline", "ctrl\x01", "caf\u00e9", "emoji-\U0001F600"]
        for name in names:
            os.mkdir(self.path(name))
        roots = [self.path(n) for n in names]
        edclean.scan(roots, protect=False)
        self.assertEqual(probe.last_json("roots"), roots)
        edclean.scan([os.fsencode(r) for r in roots], protect=False)
        self.assertEqual(probe.last_json("roots"), roots)
        edclean.delete_dirs([os.fsencode(roots[0]), roots[1]], protect=False)
        self.assertEqual(probe.last_json("paths"), roots[:2])

    def test_paths_that_cannot_travel_raise_value_error_before_any_call(self) -> None:
        bad = ["a\0b", b"a\0b", b"\xff\xfe", os.fsdecode(b"caf\xe9"), "\ud800", "", b"", b"\xed\xa0\x80"]
        calls = [
            ("scan", lambda p: edclean.scan([self.root, p], protect=False)),
            ("exclude", lambda p: edclean.scan([self.root], exclude=["ok", p], protect=False)),
            ("delete_dirs", lambda p: edclean.delete_dirs([self.path("a"), p], protect=False)),
            ("delete_files", lambda p: edclean.delete_files([self.path("z"), p], protect=False)),
        ]
        for what, call in calls:
            for path in bad:
                if what == "exclude" and not path:
                    continue  # an empty pattern travels: it matches nothing
                with self.subTest(call=what, path=path):
                    before = probe.count("calls")
                    with self.assertRaises(ValueError):
                        call(path)
                    self.assertEqual(probe.count("calls"), before)
        self.assertTrue(os.path.isdir(self.path("a")) and os.path.isfile(self.path("z")))

    def test_an_empty_collection_of_paths_calls_nothing(self) -> None:
        before = probe.count("calls")
        self.assertEqual(edclean.delete_dirs([]), edclean.Removal(0, 0, None))
        self.assertEqual(edclean.delete_files(()), edclean.Removal(0, 0, None))
        self.assertEqual(probe.count("calls"), before)


class Refusals(TreeTest):
    def library_message_for_empty_array(self, kind: str) -> str:
        lib = ctypes.CDLL(os.environ["EDCLEAN_BUILT_LIBRARY"])
        lib.edclean_last_error.restype = ctypes.c_char_p
        self.assertEqual(getattr(lib, f"edclean_delete_{kind}")(b"[]"), -1)
        return lib.edclean_last_error().decode()

    def test_a_request_refused_as_a_whole_raises_request_refused_with_the_message(self) -> None:
        self.make(dirs=["a"], empty=["z"])
        edclean.scan([self.root], protect=False)
        for kind, call, path in [("dirs", edclean.delete_dirs, "a"), ("files", edclean.delete_files, "z")]:
            with self.subTest(kind=kind):
                want = self.library_message_for_empty_array(kind)
                probe.refuse_next_delete()
                with self.assertRaises(edclean.RequestRefused) as caught:
                    call([self.path(path)], protect=False)
                self.assertIsInstance(caught.exception, edclean.Error)
                self.assertEqual(caught.exception.message, want)
        self.assertTrue(os.path.isdir(self.path("a")) and os.path.isfile(self.path("z")))


class Documents(TreeTest):
    def test_every_document_is_freed_once_even_when_reading_it_fails(self) -> None:
        self.make(dirs=["a"], empty=["z"])
        edclean.scan([self.root], protect=False)
        probe.spoil_next_scan()
        with self.assertRaises(edclean.Error):
            edclean.scan([self.root], protect=False)
        with self.assertRaises(edclean.ScanRefused):
            edclean.scan([self.path("missing")], protect=False)
        edclean.scan([os.fsencode(self.root)], protect=False)
        self.assertEqual(probe.count("unfreed"), 0)
        self.assertEqual(probe.count("bad_frees"), 0)


if __name__ == "__main__":
    unittest.main()
