"""Checks how the scene checks read the states a scene's description lists
and how they share the drawings out."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import scene_checks  # noqa: E402


def named(states):
    return [k if v == "1" else "%s=%s" % (k, v) for k, v in states]


class ListedStates(unittest.TestCase):
    CASES = [
        ("The sheet (--state pick|group|busy)", ["pick", "group", "busy"]),
        ("The bell (--state count=0|7|100)", ["count=0", "count=7", "count=100"]),
        # Two groups in one clause, and a group after a comma.
        ("docks (--state form=strip|bar, dock=call|all)", ["form=strip", "form=bar", "dock=call", "dock=all"]),
        ("player (--state badge=jump|none round=1)", ["badge=jump", "badge=none", "round"]),
        # "or" after a comma: more values of the group before, or more bare states.
        ("apps (--state set=defaults, many or built)", ["set=defaults", "set=many", "set=built"]),
        ("rail (--state open|collapsed, and voice or sharing)", ["open", "collapsed", "voice", "sharing"]),
        # A lone word after a comma or before a colon is a state; prose is not.
        ("hits (--state suggested|loading, reversed)", ["suggested", "loading", "reversed"]),
        ("reader (--state page|slide, revealed: spoilers uncovered)", ["page", "slide", "revealed"]),
        ("the grid; --state drag=1: dragged with the month label", ["drag"]),
        ("the menu; --state at=right|bottom opens it near that edge", ["at=right", "at=bottom"]),
        ("removal (--state data=0 for an app holding nothing, ticked=1)", ["data=0", "ticked"]),
        ("an album (--state playing)", ["playing"]),
        # Placeholders draw nothing; a range is every value in it.
        ("sign-in (--state screen=..., errors=1)", ["errors"]),
        ("options (--state paper=...)", []),
        ("saves (--state saves=N value=0.43)", ["value=0.43"]),
        ("preview (--state zoom=<factor>, flip=off)", ["flip=off"]),
        ("guide (--state page=1..3)", ["page", "page=2", "page=3"]),
        # A clause ends at ";", a bracket or another option; "--state" may repeat.
        ("work (--state strip|menu; menu at 420 px)", ["strip", "menu"]),
        ("cases; --state open=1 opens the first; --demo --user carol", ["open"]),
        ("the row menu: --state sheet|pointer, --state role=owner|direct",
         ["sheet", "pointer", "role=owner", "role=direct"]),
        ("blocked people; --demo blocks one first unless --state empty=1; --state failed=1", ["empty", "failed"]),
        ("The update badge in every state, with its tooltip text", []),
    ]

    def test_each_description(self):
        for description, expected in self.CASES:
            with self.subTest(description):
                self.assertEqual(named(scene_checks.listed_states(description)), expected)

    def test_a_state_listed_twice_is_drawn_once(self):
        self.assertEqual(named(scene_checks.listed_states("x (--state a|b), --state a")), ["a", "b"])


class Shards(unittest.TestCase):
    def test_every_drawing_lands_in_exactly_one_shard(self):
        every = [("d%d" % i, "s", None) for i in range(23)]
        shards = [scene_checks.shard_of(every, k, 5) for k in range(1, 6)]
        names = [name for shard in shards for name, _, _ in shard]
        self.assertEqual(sorted(names), sorted(name for name, _, _ in every))
        self.assertLessEqual(max(map(len, shards)) - min(map(len, shards)), 1)

    def test_a_scene_and_its_states_are_spread_over_the_shards(self):
        every = [("big", "big", None)] + [("big --state s%d" % i, "big", ("s%d" % i, "1")) for i in range(6)]
        every += [("small", "small", None)]
        shards = [scene_checks.shard_of(every, k, 4) for k in range(1, 5)]
        self.assertTrue(all(any(scene == "big" for _, scene, _ in shard) for shard in shards))

    def test_without_costs_a_shard_is_every_nth_drawing(self):
        every = [("d%d" % i, "s", None) for i in range(23)]
        for k in range(1, 6):
            self.assertEqual(scene_checks.shard_of(every, k, 5), every[k - 1::5])


class CostedShards(unittest.TestCase):
    # Seconds by drawing, as --times measured them: a few long drawings
    # among many short ones.
    COSTS = {"long1": 40.0, "long2": 35.0, "long3": 30.0, "mid1": 8.0, "mid2": 7.0}

    def drawings(self):
        every = [("s%d" % i, "s%d" % i, None) for i in range(30)]
        every[3:3] = [(name, name, None) for name in self.COSTS]
        return every

    def costs(self):
        costs = dict(self.COSTS)
        costs.update({"s%d" % i: 1.0 + (i % 3) for i in range(30)})
        return costs

    def test_every_drawing_lands_in_exactly_one_shard(self):
        every = self.drawings()
        shards = [scene_checks.shard_of(every, k, 4, self.costs()) for k in range(1, 5)]
        self.assertEqual(sorted(d for shard in shards for d in shard), sorted(every))

    def test_the_shards_cost_alike(self):
        costs = self.costs()
        every = self.drawings()
        loads = [sum(costs[name] for name, _, _ in scene_checks.shard_of(every, k, 4, costs)) for k in range(1, 5)]
        # Each shard is within one drawing of the others, never the three
        # long ones together.
        self.assertLessEqual(max(loads) - min(loads), max(costs.values()))
        for k in range(1, 5):
            names = [name for name, _, _ in scene_checks.shard_of(every, k, 4, costs)]
            self.assertLessEqual(sum(name.startswith("long") for name in names), 1)

    def test_a_shard_draws_its_costliest_first(self):
        costs = self.costs()
        for k in range(1, 5):
            shard = [costs[name] for name, _, _ in scene_checks.shard_of(self.drawings(), k, 4, costs)]
            self.assertEqual(shard, sorted(shard, reverse=True))

    def test_a_drawing_not_measured_costs_the_middle_one(self):
        costs = {"a": 10.0, "b": 2.0, "c": 1.0}
        every = [(n, n, None) for n in ("a", "b", "c", "new")]
        shards = [[name for name, _, _ in scene_checks.shard_of(every, k, 2, costs)] for k in (1, 2)]
        # "new" costs 2 like b: a alone in one shard, b, new and c in the other.
        self.assertEqual(shards, [["a"], ["b", "new", "c"]])

    def test_a_drawing_that_waits_long_has_others_drawn_beside_it(self):
        # It waits 40 s and costs its shard 2; the 18 others cost 2 each.
        every = [("wait", "wait", None)] + [("s%d" % i, "s%d" % i, None) for i in range(18)]
        costs = {name: 2.0 for name, _, _ in every}
        walls = {"wait": 40.0}
        shards = [scene_checks.shard_of(every, k, 2, costs, walls) for k in (1, 2)]
        waiting = next(shard for shard in shards if ("wait", "wait", None) in shard)
        other = next(shard for shard in shards if ("wait", "wait", None) not in shard)
        self.assertEqual(waiting[0], ("wait", "wait", None))  # started first
        # The other shard takes as many as fit in its even share (19 s), the
        # waiting one the rest, inside its wait: neither ends after the 40 s.
        self.assertEqual(len(other), 9)
        self.assertEqual(len(waiting), 10)
        # Without the wait known, the two are shared out alike.
        even = [scene_checks.shard_of(every, k, 2, costs) for k in (1, 2)]
        self.assertEqual(sorted(map(len, even)), [9, 10])

    def test_times_written_are_read_back_as_costs_and_gathered_over_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "costs.txt")
            scene_checks._times.clear()
            scene_checks._times.update({"kit": (3.5, 1.25), "shell --state open": (12.0, 4.0)})
            scene_checks.write_times(path)
            scene_checks._times.clear()
            scene_checks._times.update({"kit": (2.5, 1.0)})
            scene_checks.write_times(path)
            scene_checks._times.clear()
            self.assertEqual(scene_checks.read_times(path), {"kit": (1.0, 2.5), "shell --state open": (4.0, 12.0)})
            # The processor, and the waits shared by the workers.
            self.assertEqual(scene_checks.read_costs(path, 4), {"kit": 1.375, "shell --state open": 6.0})
            with open(path) as f:
                lines = [line for line in f if not line.startswith("#")]
            self.assertEqual(lines[0].split(None, 2)[2].strip(), "shell --state open")
        self.assertEqual(scene_checks.read_costs(os.path.join(folder, "gone.txt"), 4), {})

    def test_a_run_measures_each_drawings_own_processes(self):
        scene_checks._times.clear()
        scene_checks._drawing.name = "busy"
        try:
            code, text = scene_checks.run([sys.executable, "-c", "sum(range(3000000)); print('done')"], dict(os.environ))
        finally:
            scene_checks._drawing.name = None
        self.assertEqual((code, text.strip()), (0, "done"))
        wall, cpu = scene_checks._times.pop("busy")
        self.assertGreater(cpu, 0.0)
        self.assertGreater(wall, 0.0)
        code, _ = scene_checks.run([sys.executable, "-c", "import sys; sys.exit(3)"], dict(os.environ))
        self.assertEqual(code, 3)
        self.assertEqual(scene_checks._times, {})


class KnownLists(unittest.TestCase):
    def test_a_scene_on_the_list_covers_its_states(self):
        self.assertTrue(scene_checks.listed_for("video --state round", "video", {"video"}))
        self.assertTrue(scene_checks.listed_for("canvas --state saving", "canvas", {"canvas --state saving"}))
        self.assertFalse(scene_checks.listed_for("canvas --state retry", "canvas", {"canvas --state saving"}))


class PicturesFolder(unittest.TestCase):
    def test_a_run_keeps_its_pictures_beside_the_tool(self):
        with tempfile.TemporaryDirectory() as build:
            tool = os.path.join(build, "velk-screenshot")
            folder = scene_checks.pictures_folder(tool)
            self.assertEqual(os.path.dirname(folder), build)
            self.assertTrue(os.path.isdir(folder))
            self.assertNotEqual(os.path.dirname(folder), tempfile.gettempdir())
            # Each run has a folder of its own.
            self.assertNotEqual(scene_checks.pictures_folder(tool), folder)


class DrawingTemporaryFolder(unittest.TestCase):
    # A stand-in drawing: writes what it is told under $TMPDIR, says where,
    # and exits with the code given.
    DRAWING = ("import os, sys\n"
               "tmp = os.environ['TMPDIR']\n"
               "print(tmp)\n"
               "for name in sys.argv[2:]:\n"
               "    path = os.path.join(tmp, name)\n"
               "    os.makedirs(os.path.dirname(path), exist_ok=True)\n"
               "    open(path, 'w').close()\n"
               "sys.exit(int(sys.argv[1]))\n")

    CASES = [
        # (exit, files written, exit the check sees, named as left)
        (0, [], 0, []),
        (3, [], 3, []),
        (0, ["velk-studio-stage-a.png"], scene_checks.LEFT_FILES, ["velk-studio-stage-a.png"]),
        (4, ["outbox/1.m4a"], scene_checks.LEFT_FILES, ["outbox", os.path.join("outbox", "1.m4a")]),
    ]

    def test_a_drawing_fails_for_what_it_leaves_in_its_own_temporary_folder(self):
        for code, files, seen, named in self.CASES:
            with self.subTest(code=code, files=files):
                exit_code, text = scene_checks.run([sys.executable, "-c", self.DRAWING, str(code)] + files,
                                                   dict(os.environ))
                self.assertEqual(exit_code, seen, text)
                for name in named:
                    self.assertIn(name, text)
                own = [line for line in text.splitlines() if line.startswith(tempfile.gettempdir())]
                self.assertEqual(len(own), 1, text)
                self.assertNotEqual(own[0], tempfile.gettempdir())
                # The drawing's folder goes, whatever it left.
                self.assertFalse(os.path.exists(own[0]))


if __name__ == "__main__":
    unittest.main()
