#!/usr/bin/env python3
"""The composition generator: the descriptions of composition/ pass with the counts of their
graphs, and a description with a slip in it is refused with a message that names the slip."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
# The generator's bytecode would land in tools/__pycache__, in the checkout.
sys.dont_write_bytecode = True
import generate_composition as generator  # noqa: E402

FOLDER = os.path.join(SOURCE, "composition")
CATALOGUE = os.path.join(FOLDER, "types.composition")
SUBCOMPOSITIONS = ["keyhamdler", "keyhamdler_int", "key_shift_noshift", "keyhamdler_1minus1"]


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def description(name):
    return os.path.join(FOLDER, f"{name}.composition")


def load_top_level(folder, main_text):
    """The player's descriptions copied into `folder`, the main one replaced by `main_text`."""
    top = [name for name in os.listdir(FOLDER) if name.startswith("HalcyraFPvUPex86_64")]
    paths = [CATALOGUE] + [description(name) for name in SUBCOMPOSITIONS]
    for name in top:
        path = os.path.join(folder, name)
        with open(path, "w") as text:
            text.write(main_text if name == "HalcyraFPvUPex86_64.composition" else read(os.path.join(FOLDER, name)))
        paths.append(path)
    return generator.load(paths)


class Descriptions(unittest.TestCase):
    def setUp(self):
        paths = [CATALOGUE] + [description(name) for name in SUBCOMPOSITIONS]
        self.catalogue, compositions = generator.load(paths)
        self.by_name = {c.name: c for c in compositions}

    def test_counts_of_each_graph(self):
        expected = {  # nodes, ports, triggers, chains
            "keyhamdler": (20, 107, 2, 10), "keyhamdler_int": (20, 107, 2, 10),
            "key_shift_noshift": (6, 27, 6, 8), "keyhamdler_1minus1": (24, 109, 2, 10)}
        for name, (nodes, ports, triggers, chains) in expected.items():
            c = self.by_name[name]
            self.assertEqual(len(c.nodes), nodes, name)
            self.assertEqual(sum(len(n.cls.ports) for n in c.nodes), ports, name)
            self.assertEqual(len(c.triggers), triggers, name)
            self.assertEqual(c.chain_total, chains, name)

    def test_every_description_of_the_folder_loads_with_its_counts(self):
        paths = sorted(os.path.join(FOLDER, name) for name in os.listdir(FOLDER) if name.endswith(".composition"))
        _, compositions = generator.load(paths)
        for c in compositions:
            self.assertTrue(c.counts, f"{c.name} states its counts, so that they are checked")

    def test_every_chain_is_scheduled_once_by_an_upstream_chain(self):
        for c in self.by_name.values():
            for trigger in c.triggers:
                for chain in trigger.chains:
                    if chain.inline:
                        continue
                    self.assertTrue(chain.by in chain.upstream or (not chain.upstream and chain.by == trigger.inline))

    def test_the_two_key_handlers_differ_only_where_they_should(self):
        real, whole = self.by_name["keyhamdler"], self.by_name["keyhamdler_int"]
        self.assertEqual(real.type_index("KyrReal"), 2)
        self.assertEqual(whole.type_index("KyrReal"), 1)
        self.assertEqual([n.identifier for n in real.nodes], [n.identifier for n in whole.nodes])
        self.assertEqual(real.node_by_name["FormatNumber9"].initial["decimalPlaces"], "3")
        self.assertEqual(whole.node_by_name["FormatNumber9"].initial["decimalPlaces"], "0")

    def test_generated_sources_name_the_entry_points(self):
        with tempfile.TemporaryDirectory() as out:
            paths = [CATALOGUE] + [description(name) for name in SUBCOMPOSITIONS]
            subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "generate_composition.py"), out] + paths,
                           check=True, capture_output=True)
            header = read(os.path.join(out, "composition", "KyrCompositions.h"))
            for name in ("keyhamdler__nodeInstanceEvent", "keyhamdler_int__compositionSetPortValue",
                         "key_shift_noshift__compositionPerformDataOnlyTransmissions",
                         "keyhamdler_1minus1__moduleDetails",
                         "kyr_in_1_Key_KyrKey__nodeEvent", "kyr_out_2_Increment_Decrement_event_event__nodeEvent"):
                self.assertIn(name, header)
            source = read(os.path.join(out, "composition", "keyhamdler.cc"))
            self.assertIn('"org.halcyra.composition.PublishedInputsTrigger:spunOff"', source)

    def test_an_event_cable_joins_ports_of_any_types_and_is_generated_as_event_only(self):
        original = read(description("keyhamdler"))
        line = "cable CountWithinRange4:count -> FormatNumber9:value\n"
        self.assertIn(line, original)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "keyhamdler.composition")
            with open(path, "w") as changed:
                changed.write(original.replace(line, "event-cable CountWithinRange4:count -> FormatNumber9:format\n"))
            out = os.path.join(folder, "out")
            subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "generate_composition.py"), out,
                            CATALOGUE, path], check=True, capture_output=True)
            source = read(os.path.join(out, "composition", "keyhamdler.cc"))
            c = {c.name: c for c in generator.load([CATALOGUE, path])[1]}["keyhamdler"]
            target = c.node_by_name["FormatNumber9"]
            port = target.cls.port_index("format")
            cables = source.split("cables[] = {", 1)[1].split("};", 1)[0]
            self.assertIn(f"{{{target.index}, {port}, false, true}}", cables)
            self.assertNotIn(", true, true}", cables)


class Continuations(unittest.TestCase):
    """A graph kept in several files: the triggers moved to a `continue` file load as before,
    whichever order the files are given in; a cable stands in one of the files only."""

    def split_keyhamdler(self, folder):
        original = read(description("keyhamdler"))
        head, triggers = original.split("\ntrigger ", 1)
        triggers, tail = ("trigger " + triggers).split("\nupdate ", 1)
        main = os.path.join(folder, "keyhamdler.composition")
        rest = os.path.join(folder, "keyhamdler.triggers.composition")
        with open(main, "w") as text:
            text.write(head + "\nupdate " + tail)
        with open(rest, "w") as text:
            text.write("continue keyhamdler\n" + triggers + "\n")
        return main, rest

    def test_a_continuation_adds_its_triggers_in_any_order(self):
        with tempfile.TemporaryDirectory() as folder:
            main, rest = self.split_keyhamdler(folder)
            _, compositions = generator.load([CATALOGUE, rest, main])
            c = {c.name: c for c in compositions}["keyhamdler"]
            self.assertEqual((len(c.triggers), c.chain_total), (2, 10))

    def test_a_continuation_of_an_unknown_composition_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            _, rest = self.split_keyhamdler(folder)
            with self.assertRaises(generator.DescriptionError) as refused:
                generator.load([CATALOGUE, rest])
            self.assertRegex(str(refused.exception), r"continue keyhamdler: no such composition")

    def test_a_cable_declared_again_in_a_continuation_is_refused(self):
        main = read(description("HalcyraFPvUPex86_64"))
        cable = "cable MakeList3:list -> AppendTexts3:texts\n"
        self.assertNotIn(cable, main)
        self.assertIn(cable, read(description("HalcyraFPvUPex86_64.media")))
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(generator.DescriptionError) as refused:
                load_top_level(folder, main + cable)
            self.assertRegex(str(refused.exception),
                             r"^HalcyraFPvUPex86_64\.\w*\.?composition:\d+: MakeList3:list feeds AppendTexts3:texts twice "
                             r"\(first at HalcyraFPvUPex86_64\.\w*\.?composition:\d+\)")


class Doors(unittest.TestCase):
    """An event that reaches a node only through a door input ends there: the step needs no
    lock on what the node writes into. Without the door the same step is refused."""

    def test_the_volume_step_needs_the_door_of_the_loudness_input(self):
        main = read(description("HalcyraFPvUPex86_64"))
        door = "  in loudness KyrReal door\n"
        self.assertIn(door, main)
        with tempfile.TemporaryDirectory() as folder:
            load_top_level(folder, main)
            with self.assertRaises(generator.DescriptionError) as refused:
                load_top_level(folder, main.replace(door, "  in loudness KyrReal\n", 1))
            self.assertRegex(str(refused.exception), r"lock after AdjustLoudness lacks node\(s\) \[112\]")


def load_changed(folder, name, replacements):
    """Every description of composition/ copied into `folder`, with the lines of `name` that
    the (old, new) pairs name replaced once each."""
    paths = []
    for each in sorted(os.listdir(FOLDER)):
        if not each.endswith(".composition"):
            continue
        text = read(os.path.join(FOLDER, each))
        if each == f"{name}.composition":
            for old, new in replacements:
                assert old in text, old
                text = text.replace(old, new, 1)
        path = os.path.join(folder, each)
        with open(path, "w") as copy:
            copy.write(text)
        paths.append(path)
    paths.remove(os.path.join(folder, "types.composition"))
    return generator.load([os.path.join(folder, "types.composition")] + paths)


class ClosingWithoutPublishedOutputs(unittest.TestCase):
    """At the top level an event that writes nothing into PublishedOutputs closes there without
    its lock, so that a decoded audio buffer never waits for a frame that holds it. An event
    that writes into it must lock it, and a subcomposition's event always does."""

    AUDIO = "trigger PlayMovie:decodedAudio threads=1..1 chains=2 event-id=new backlog=8\n"

    def test_the_audio_buffer_closes_without_the_lock_and_a_frame_with_it(self):
        _, compositions = generator.load([CATALOGUE] + [os.path.join(FOLDER, name) for name in os.listdir(FOLDER)
                                                        if name.endswith(".composition") and name != "types.composition"])
        closing = {(c.name, t.port): t.closes_unlocked for c in compositions for t in c.triggers}
        self.assertTrue(closing[("HalcyraFPvUPex86_64", ("PlayMovie", "decodedAudio"))])
        self.assertFalse(closing[("HalcyraFPvUPex86_64", ("PlayMovie", "decodedVideo"))])
        self.assertFalse(closing[("HalcyraFPvUPex86_64", ("SendLiveAudio2", "requestedChannels"))])
        self.assertFalse(any(closes for (name, _), closes in closing.items() if name != "HalcyraFPvUPex86_64"))

    CASES = [
        ("an audio buffer that writes into PublishedOutputs with the lock left out", "HalcyraFPvUPex86_64.media",
         [("cable AdjustLoudness:adjustedSamples -> SendLiveAudio2:sendChannels\n",
           "cable AdjustLoudness:adjustedSamples -> SendLiveAudio2:sendChannels\n"
           "event-cable AdjustLoudness:adjustedSamples -> PublishedOutputs:gather\n")],
         r"lock after AdjustLoudness lacks node\(s\) \[213\]"),
        ("a subcomposition's event that closes without PublishedOutputs", "key_shift_noshift",
         [("cable ReceiveKeyboardButtons15:released -> PublishedOutputs:gather\n", ""),
          ("trigger ReceiveKeyboardButtons15:released threads=1..1 chains=1 event-id=new\n  lock 2 5\n",
           "trigger ReceiveKeyboardButtons15:released threads=1..1 chains=1 event-id=new\n  lock 2\n")],
         r"no lock set of the event of ReceiveKeyboardButtons15:released takes PublishedOutputs \(5\)"),
    ]

    def test_a_missing_lock_on_it_is_refused(self):
        for what, name, replacements, message in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                with self.assertRaises(generator.DescriptionError) as refused:
                    load_changed(folder, name, replacements)
                self.assertRegex(str(refused.exception), rf"^{re.escape(name)}\.composition:\d+: .*" + message)


class ContextLabelNumbers(unittest.TestCase):
    """A trigger whose event reaches several inputs that carry data gives the number its
    chain-worker context's label carries; no other trigger gives one."""

    CASES = [
        ("a trigger of two data inputs without its number",
         ("trigger FireOnStart3:started threads=1..2 chains=4 event-id=new label-number=4\n",
          "trigger FireOnStart3:started threads=1..2 chains=4 event-id=new\n"),
         r"reaches 2 inputs that carry data: its context label needs label-number="),
        ("a number on a trigger of one data input",
         ("trigger FireOnStart4:started threads=1..1 chains=2 event-id=new\n",
          "trigger FireOnStart4:started threads=1..1 chains=2 event-id=new label-number=4\n"),
         r"label-number= is for a trigger that reaches several inputs that carry data; this one reaches 1"),
        ("a number that is not above 0",
         ("trigger FireOnStart3:started threads=1..2 chains=4 event-id=new label-number=4\n",
          "trigger FireOnStart3:started threads=1..2 chains=4 event-id=new label-number=0\n"),
         r"label-number=0 is not above 0"),
    ]

    def test_a_wrong_number_is_refused(self):
        for what, replacement, message in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                with self.assertRaises(generator.DescriptionError) as refused:
                    load_changed(folder, "HalcyraFPvUPex86_64.controls", [replacement])
                self.assertRegex(str(refused.exception), r"^HalcyraFPvUPex86_64\.controls\.composition:\d+: .*" + message)


class Superseding(unittest.TestCase):
    """The operator's choices of a movie are superseding events: Right and Left (released),
    the Next and Previous buttons and a drop. Nothing else is: a frame or a key of the warp
    superseding would end the waits of the choice under way."""

    CHOICES = {("ReceiveKeyboardButtons4", "released"), ("ReceiveKeyboardButtons5", "released"),
               ("MakeActionButton5", "pressed"), ("MakeActionButton6", "pressed"),
               ("ReceiveFileDrags", "dragCompleted")}
    TOP = "HalcyraFPvUPex86_64"

    def test_the_choices_of_a_movie_and_nothing_else_supersede(self):
        paths = [os.path.join(FOLDER, name) for name in os.listdir(FOLDER) if name.endswith(".composition")]
        _, compositions = generator.load(paths)
        superseding = {(c.name, t.port) for c in compositions for t in c.triggers if t.supersedes}
        self.assertEqual(superseding, {(self.TOP, port) for port in self.CHOICES})

    def test_the_flag_is_generated_into_each_trigger_entry(self):
        paths = [os.path.join(FOLDER, name) for name in os.listdir(FOLDER) if name.endswith(".composition")]
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "generate_composition.py"), out] + paths,
                           check=True, capture_output=True)
            source = read(os.path.join(out, "composition", f"{self.TOP}.cc"))
        entries = source.split("KyrCompositionTrigger triggers[] = {", 1)[1].split("};", 1)[0].strip().splitlines()
        flags = {}
        for entry in entries:
            match = re.search(rf'"{self.TOP}__(\w+?)__(\w+)#[^"]*".*, (true|false), \{{\}}\}},$', entry)
            self.assertTrue(match, entry)
            flags[(match.group(1), match.group(2))] = match.group(3) == "true"
        self.assertEqual({port for port, supersedes in flags.items() if supersedes}, self.CHOICES)

    def test_an_unknown_flag_is_refused_by_name(self):
        line = "trigger ReceiveFileDrags:dragCompleted threads=1..4 chains=10 event-id=new supersedes\n"
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(generator.DescriptionError) as refused:
                load_changed(folder, f"{self.TOP}.media", [(line, line.replace("supersedes", "supercedes"))])
        self.assertRegex(str(refused.exception), r"trigger flag 'supercedes' is none of drops, coalesces and supersedes")


class Slips(unittest.TestCase):
    """Each case changes one line of keyhamdler and expects the message to name the slip."""

    CASES = [
        ("a lock set out of order", "    step ShareValue2 lock 14 15", "    step ShareValue2 lock 15 14",
         r"lock set after ShareValue2 \{15, 14\} is not in ascending node order"),
        ("a cable to a missing port", "cable MakeList:list -> CombineLayers:layers",
         "cable MakeList:list -> CombineLayers:layer2", r"CombineLayers:layer2: no such port"),
        ("a wrong count", "counts nodes=20 ports=107 triggers=2 chains=10",
         "counts nodes=21 ports=107 triggers=2 chains=10", r"counts nodes=21, but the description has 20"),
        ("a cable between types that differ", "cable CountWithinRange4:count -> FormatNumber9:value",
         "cable CountWithinRange4:count -> FormatNumber9:format", r"\(KyrReal\) cannot feed FormatNumber9:format"),
        ("an upstream list not closed", "  chain 5 upstream=0,2,3 by=0", "  chain 5 upstream=0,2 by=0",
         r"chain 5: chain 3 writes into CountWithinRange4 but is not in its upstream list"),
        ("a chain scheduled by a chain not upstream of it", "  chain 8 upstream=6,7 by=7",
         "  chain 8 upstream=6,7 by=5", r"scheduled by chain 5, which is not upstream"),
        ("a node its event reaches left unlocked", "    step FormatNumber9 lock 15 19",
         "    step FormatNumber9 lock 15", r"lacks node\(s\) \[19\]"),
        ("a node out of order", "node 3 MakeList3 kyr.list.make.2.KyrReal",
         "node 4 MakeList3 kyr.list.make.2.KyrReal", r"has index 4; the next index is 3"),
        ("a stateful node missing from the lifecycle",
         "lifecycle CombineLayers CountWithinRange4 MakeTextLayer11 MakeTextLayer6",
         "lifecycle CombineLayers CountWithinRange4 MakeTextLayer11", r"the stateful nodes are"),
        ("an unlock list that does not match its lock set", "  run MakeDictionary2 unlock 9 10 14 13",
         "  run MakeDictionary2 unlock 9 10 14", r"unlocks .* but locks"),
        ("an initial value of an output", "  setCount = 0", "  count = 0", r"only data inputs take an initial value"),
        ("a cable declared twice", "cable MakeList:list -> CombineLayers:layers",
         "cable MakeList:list -> CombineLayers:layers\ncable MakeList:list -> CombineLayers:layers",
         r"MakeList:list feeds CombineLayers:layers twice \(first at keyhamdler\.composition:\d+\)"),
    ]

    def test_each_slip_is_refused_by_name(self):
        original = read(description("keyhamdler"))
        for what, line, replacement, message in self.CASES:
            with self.subTest(what):
                self.assertIn(line + "\n", original)
                with tempfile.TemporaryDirectory() as folder:
                    path = os.path.join(folder, "keyhamdler.composition")
                    with open(path, "w") as broken:
                        broken.write(original.replace(line + "\n", replacement + "\n", 1))
                    with self.assertRaises(generator.DescriptionError) as refused:
                        generator.load([CATALOGUE, path])
                    self.assertRegex(str(refused.exception), r"^keyhamdler\.composition:\d+: .*" + message)

    def test_the_command_line_exits_with_the_message(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "broken.composition")
            with open(path, "w") as broken:
                broken.write("composition broken\nkind top\nfrobnicate\n")
            result = subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "generate_composition.py"), "-",
                                     CATALOGUE, path, "--check"], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("broken.composition:3: unknown statement 'frobnicate'", result.stderr)


if __name__ == "__main__":
    unittest.main()
