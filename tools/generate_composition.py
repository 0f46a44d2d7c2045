#!/usr/bin/env python3
"""Turns the composition descriptions of composition/ into the tables and named functions
that the runtime, a parent composition and the process host call.

    generate_composition.py OUTPUT_DIR FILE...           checks, then writes the sources
    generate_composition.py OUTPUT_DIR FILE... --list    checks, then prints the sources
    generate_composition.py - FILE... --check            only checks

Every FILE is read; one of them holds the type catalogue (`type` lines), the others one
composition each. A parent and the subcompositions it holds must be given in the same run.
A description that breaks a rule is refused with "file:line: message" and exit status 1.

THE DESCRIPTION FORMAT
======================

A description is plain text, one statement per line. A line whose first non-blank
character is '#' is a comment; blank lines are ignored. Words are separated by blanks;
where a statement ends in a JSON value, the value runs to the end of the line (so it may
hold blanks and '#'). Indentation is only for the reader: a statement belongs to the last
`class`, `node`, `trigger`, `chain` or `update` above it.

Type catalogue (shared by every composition; composition/types.composition)
    type NAME SLOT HEADER [interprocess]
        A data type: its name is also its C type and the prefix of its functions
        (NAME_makeFromJson, _retain, _release, _getSummary, _getString and, with
        `interprocess`, _getInterprocessString); SLOT is the bytes of its data slot; HEADER
        declares it, from the repository root. A composition that uses a type whose header
        is not in the tree yet is not generated (it is reported as waiting).

Head of a composition
    composition NAME            the function prefix (keyhamdler, HalcyraFPvUPex86_64); also
                                the C++ namespace of its tables
    kind subcomposition|top     a subcomposition is a node class of its parent; the top
                                level exports the process host's entry points
    title TEXT...               the module details' title
    module-key TEXT             the heap label of the module ("keyhamdler")
    counts nodes=N ports=N triggers=N chains=N
                                checked against what follows (chains: the sum of the
                                triggers' chain counts)
    types TYPE... event         the type table in type-index order; the last is `event`
    published-input NAME TYPE [door] [default=JSON]
    published-output NAME TYPE|event
                                in published order; `door` blocks the input's event from
                                the outputs in the parent (the parent's node decides them)

Node classes (ports after `refresh`, in the class's order; port 0 is always refresh)
    class NAME [stateful] [counted] [fini] [trigger-start] [trigger-update] [trigger-stop]
        stateful: the class keeps instance data (init, nodeInstanceEvent); counted: that
        data is a heap object (retained from init to fini); the others name the entries the
        class has. The published-port classes (kyr.in.*, kyr.out.*) are made from the
        published ports and need no class statement; a subcomposition used as a node is
        declared `class NAME subcomposition` with no ports (they come from its description).
      in NAME TYPE|event [door]       an input; `door`: its event reaches the outputs only
                                      through the output event flags the class sets
      out NAME TYPE|event [trigger] [flag]
                                      an output; `trigger`: a trigger port; `flag`: the
                                      class sets its output event flag

Nodes, in node-index order
    node INDEX IDENTIFIER CLASS [adapter=NAME] [coalesced]
                                      `adapter`: this node's class call goes through the
                                      adapter NAME instead of the class's own (a fix the graph
                                      needs at one node only); `coalesced`: an event of a
                                      `coalesces` trigger that a later such event follows
                                      through this node leaves it, and the rest of its
                                      chains, to that event (its work would be redone)
      PORT = JSON                     the port's initial value (none: no line)

Cables, from one output to the inputs it feeds, in the order the transmit serves them
    cable NODE:PORT -> NODE:PORT [NODE:PORT...]        carries data and events
    data-cable NODE:PORT -> NODE:PORT [NODE:PORT...]   copied by data-only runs only
    event-cable NODE:PORT -> NODE:PORT [NODE:PORT...]  carries the event alone, between
                                                       ports of any types

Triggers, one per trigger port that fires events into this composition
    trigger NODE:PORT threads=MIN..MAX chains=N event-id=new|executing|spun-off [drops] [coalesces] [backlog=N]
            [label-number=N]
        event-id `executing`: the published-input trigger of a subcomposition (takes the
        parent's event; its worker takes no lock, has no paused path and unlocks node 0);
        `spun-off`: a new id recorded as spun off in the composition context; `drops`: an
        event fired while the previous one is inside the trigger node is dropped;
        `coalesces`: the chains of all `coalesces` triggers reach one first `coalesced` node
        and keep their order from there; an event that a later one follows skips the
        `coalesced` nodes and all after them, and closes without PublishedOutputs.
        The worker is named MODULE__NODE__PORT (MODULE: the composition's name).
      lock INDEX...                   the trigger worker's lock set (ascending)
      chain INDEX [inline] [upstream=I,J,...] [by=K]
                                      `inline`: run by the trigger worker itself; every
                                      other chain is scheduled by chain K (one of its
                                      upstream chains, or the inline chain when its upstream
                                      list is empty: then before the inline chain runs);
                                      each scheduler schedules its chains in ascending index
        step NODE [lock INDEX...]     run NODE, then lock the set (ascending), transmit,
                                      unlock NODE; a chain worker is named
                                      TRIGGERNODE__PORT__FIRSTNODE__worker
      The step of PublishedOutputs closes the event. At the top level, when none of the
      trigger's lock sets takes PublishedOutputs (nothing of the event writes into it), the
      event closes there without its lock; a subcomposition's event always holds it.

Data-only transmissions
    data-only NODE...                 the set-up transmission: data-only runs in this order
    update NODE [lock INDEX...]       what a value set on a port of NODE sets off (with
                                      shouldUpdateTriggers), under the lock set; for a
                                      subcomposition the block of PublishedInputs is also the
                                      published-input pass of its entry points
      run NODE [unlock INDEX...]      a data-only run of NODE, then these unlocks
      trigger-update NODE [unlock INDEX...]
                                      the class's (or the instance's) trigger update
    A node without an update block whose class has a trigger update calls it alone.

Lifecycle
    lifecycle NODE...                 the stateful nodes in the order of init, trigger
                                      start, trigger stop and fini (the same for all four)

Checks: the counts; node indices in order; port names and cables that exist; cable types
equal (an event output may feed any input, any output may feed an event input); lock
sets ascending; every event cable's destination locked where its source runs (trigger
lock set or step lock); each chain scheduled once, by an upstream chain; upstream lists
closed (a chain that locks a node of another chain is upstream of it); a subcomposition's
events hold PublishedOutputs where they close; the lifecycle naming each stateful node once.

A small complete example (a trigger node whose event is counted and summarised):

    composition counter
    kind subcomposition
    title Counter
    module-key counter
    counts nodes=4 ports=10 triggers=1 chains=2
    types KyrReal KyrText event
    published-output Text KyrText

    class kyr.event.spinOffEvent2
      in fire event
      out spunOff event trigger
    class kyr.data.summarize.KyrReal
      in value KyrReal
      out summary KyrText

    node 0 PublishedInputsTrigger kyr.event.spinOffEvent2
    node 1 PublishedInputs kyr.in.0
    node 2 Summarize kyr.data.summarize.KyrReal
      value = 1.5
    node 3 PublishedOutputs kyr.out.1.Text.KyrText

    cable PublishedInputsTrigger:spunOff -> Summarize:value
    cable Summarize:summary -> PublishedOutputs:Text

    trigger PublishedInputsTrigger:spunOff threads=1..1 chains=2 event-id=new
      lock 0 2
      chain 0 inline
        step Summarize lock 3
      chain 1 upstream=0 by=0
        step PublishedOutputs

    update PublishedInputs
    data-only PublishedInputs
    lifecycle

A composition of `kind top` also gets the trigger functions of all its trigger ports and
those of its subcomposition instances (Top__<composition>__<node>__<port> and
Top__<instance>__<subcomposition>__<node>__<port>), a KyrTopLevel table of them, and the
entry points kyrSetup, kyrCleanup, kyrInstanceInit, kyrInstanceFini, kyrInstanceTriggerStart,
kyrInstanceTriggerStop, kyrSetInputPortValue, the published-port queries,
setPublishedInputPortValue, firePublishedInputPortEvent and the datum
kyrTopLevelCompositionIdentifier, each a call into composition/KyrTopLevel.h. Its
PublishedInputsTrigger takes event-id=executing: the event that firePublishedInputPortEvent
started, with three nodes held.

Additions to the format are listed here as they come; nothing above changes meaning.
- `adapter=NAME` on a node statement.
- `event-cable`: a cable that carries only the event, whatever the ports' types.
- `backlog=N` on a trigger: of the events waiting on its port's queue only the newest N are
  kept; an older one is dropped (and reported dropped) when its turn comes. Its entry lock
  set is taken ahead of the locks waiting: only nodes held by other events hold it up.
- `coalesced` on a node statement and `coalesces` on a trigger.
- `continue NAME` in place of `composition NAME`: the file adds to a composition described in
  another file (its triggers, as a rule), so that one large graph can be kept in several
  files. Such files are read after every file that starts a composition.
- `supersedes` on a trigger: its event is a new choice of the operator's that leaves earlier
  ones behind; once it is fired, the waits that serve events fired before it end
  (KyrCompositionEngine_setSupersedingHook), so that it does not queue behind them.
- `label-number=N` on a trigger: the number that the heap label of its chain-worker context
  carries after "sendInput" (MODULE__NODE__PORT#sendInputN), telling apart the steps of a
  trigger that reaches several inputs that carry data. Such a trigger must give it; any
  other trigger must not.
"""

import os
import re
import sys

GENERATED = "Generated by tools/generate_composition.py from composition/*.composition: do not edit."
QUEUE_PREFIX = "org.halcyra.composition."
CLASS_FLAGS = ("stateful", "counted", "fini", "trigger-start", "trigger-update", "trigger-stop", "subcomposition")
EVENT_IDS = ("new", "executing", "spun-off")


class DescriptionError(Exception):
    pass


class Where:
    def __init__(self, path, line):
        self.path, self.line = path, line

    def fail(self, message):
        raise DescriptionError(f"{os.path.basename(self.path)}:{self.line}: {message}")


# ------------------------------------------------------------------------------------------
# The parsed description


class Type:
    def __init__(self, name, slot, header, interprocess, where):
        self.name, self.slot, self.header, self.interprocess, self.where = name, slot, header, interprocess, where


class Port:
    def __init__(self, name, type_name, output, trigger=False, flag=False, door=False):
        self.name, self.type, self.output = name, type_name, output
        self.trigger, self.flag, self.door = trigger, flag, door


class NodeClass:
    def __init__(self, name, flags, where):
        self.name, self.flags, self.where = name, set(flags), where
        self.ports = [Port("refresh", "event", False)]
        self.subcomposition = None  # the Composition of a subcomposition class

    def has(self, flag):
        return flag in self.flags

    @property
    def stateful(self):
        return "stateful" in self.flags or "subcomposition" in self.flags

    @property
    def counted(self):
        return "counted" in self.flags or "subcomposition" in self.flags

    def port_index(self, name):
        for index, port in enumerate(self.ports):
            if port.name == name:
                return index
        return None


class Node:
    def __init__(self, index, identifier, class_name, where):
        self.index, self.identifier, self.class_name, self.where = index, identifier, class_name, where
        self.initial = {}  # port name -> JSON text
        self.cls = None
        self.adapter = None  # the adapter of this node's event call, when not the class's
        self.coalesced = False  # skipped by superseded events of coalescing triggers


class Cable:
    def __init__(self, source, destinations, data_only, where, event_only=False):
        self.source, self.destinations, self.data_only, self.where = source, destinations, data_only, where
        self.event_only = event_only


class Step:
    def __init__(self, node, lock, where):
        self.node, self.lock, self.where = node, lock, where


class Chain:
    def __init__(self, index, inline, upstream, by, where):
        self.index, self.inline, self.upstream, self.by, self.where = index, inline, upstream, by, where
        self.steps = []


class Trigger:
    def __init__(self, port, min_threads, max_threads, chain_count, event_id, drops, where):
        self.port, self.min_threads, self.max_threads = port, min_threads, max_threads
        self.chain_count, self.event_id, self.drops, self.where = chain_count, event_id, drops, where
        self.lock = []
        self.backlog = 0
        self.coalesces = False
        self.supersedes = False
        self.label_number = None
        self.chains = []


class UpdateAction:
    def __init__(self, kind, node, unlock, where):
        self.kind, self.node, self.unlock, self.where = kind, node, unlock, where


class Update:
    def __init__(self, node, lock, where):
        self.node, self.lock, self.where = node, lock, where
        self.actions = []


class Composition:
    def __init__(self, name, where):
        self.name, self.where = name, where
        self.kind = None
        self.title = ""
        self.module_key = None
        self.counts = {}
        self.counts_where = None
        self.types = []
        self.types_where = None
        self.published_inputs = []  # (name, type, door, default)
        self.published_outputs = []  # (name, type)
        self.classes = {}
        self.nodes = []
        self.cables = []
        self.triggers = []
        self.data_only = None
        self.data_only_where = None
        self.updates = {}
        self.lifecycle = None
        self.lifecycle_where = None
        # Filled by resolve():
        self.node_by_name = {}

    def type_index(self, type_name):
        return self.types.index(type_name)


# ------------------------------------------------------------------------------------------
# Reading


def split_json(text, keyword_count):
    """The first keyword_count words of a line and the rest as one text."""
    parts = text.split(None, keyword_count)
    return parts[:keyword_count], (parts[keyword_count] if len(parts) > keyword_count else "")


def integer(word, where, what):
    if not re.fullmatch(r"-?\d+", word):
        where.fail(f"{what} '{word}' is no whole number")
    return int(word)


def key_values(words, where, allowed):
    values = {}
    flags = []
    for word in words:
        if "=" in word:
            key, value = word.split("=", 1)
            if key not in allowed:
                where.fail(f"'{key}' is none of {', '.join(allowed)}")
            values[key] = value
        else:
            flags.append(word)
    return values, flags


def port_reference(word, where):
    if word.count(":") != 1:
        where.fail(f"'{word}' is no NODE:PORT")
    node, port = word.split(":")
    if not node or not port:
        where.fail(f"'{word}' is no NODE:PORT")
    return node, port


def index_list(words, where):
    return [integer(word, where, "node index") for word in words]


def read(path, catalogue, compositions):
    composition = None
    current_class = current_node = current_trigger = current_chain = current_update = None
    with open(path, encoding="utf-8") as description:
        for number, raw in enumerate(description, 1):
            text = raw.strip()
            if not text or text.startswith("#"):
                continue
            where = Where(path, number)
            words = text.split()
            keyword = words[0]

            if keyword == "type":
                if len(words) not in (4, 5) or (len(words) == 5 and words[4] != "interprocess"):
                    where.fail("a type is: type NAME SLOT HEADER [interprocess]")
                if words[1] in catalogue:
                    where.fail(f"type {words[1]} is listed twice")
                catalogue[words[1]] = Type(words[1], integer(words[2], where, "slot size"), words[3],
                                           len(words) == 5, where)
                continue

            if keyword == "continue":
                if composition is not None:
                    where.fail("one composition per file")
                if len(words) != 2:
                    where.fail("a continuation is: continue NAME")
                found = [c for c in compositions if c.name == words[1]]
                if not found:
                    where.fail(f"continue {words[1]}: no such composition is described")
                composition = found[0]
                continue
            if keyword == "composition":
                if composition is not None:
                    where.fail("one composition per file")
                if len(words) != 2 or not words[1].isidentifier():
                    where.fail("a composition is: composition NAME (a C identifier)")
                composition = Composition(words[1], where)
                compositions.append(composition)
                continue
            if composition is None:
                where.fail(f"'{keyword}' before the composition statement")
            c = composition

            if keyword == "kind":
                if len(words) != 2 or words[1] not in ("subcomposition", "top"):
                    where.fail("kind is subcomposition or top")
                c.kind = words[1]
            elif keyword == "title":
                c.title = text[len("title"):].strip()
            elif keyword == "module-key":
                if len(words) != 2:
                    where.fail("module-key takes one word")
                c.module_key = words[1]
            elif keyword == "counts":
                values, flags = key_values(words[1:], where, ("nodes", "ports", "triggers", "chains"))
                if flags:
                    where.fail(f"'{flags[0]}' is no KEY=N")
                c.counts = {key: integer(value, where, key) for key, value in values.items()}
                c.counts_where = where
            elif keyword == "types":
                if len(words) < 2 or words[-1] != "event":
                    where.fail("the type table ends with 'event'")
                c.types = words[1:]
                c.types_where = where
            elif keyword == "published-input":
                head, rest = split_json(text, 3)
                if len(head) < 3:
                    where.fail("a published input is: published-input NAME TYPE [door] [default=JSON]")
                door = False
                default = None
                while rest:
                    if rest.startswith("door"):
                        door = True
                        rest = rest[4:].strip()
                    elif rest.startswith("default="):
                        default = rest[len("default="):]
                        rest = ""
                    else:
                        where.fail(f"'{rest.split()[0]}' is neither door nor default=JSON")
                c.published_inputs.append((head[1], head[2], door, default))
            elif keyword == "published-output":
                if len(words) != 3:
                    where.fail("a published output is: published-output NAME TYPE|event")
                c.published_outputs.append((words[1], words[2]))

            elif keyword == "class":
                if len(words) < 2:
                    where.fail("a class is: class NAME [flags]")
                for flag in words[2:]:
                    if flag not in CLASS_FLAGS:
                        where.fail(f"class flag '{flag}' is none of {', '.join(CLASS_FLAGS)}")
                if words[1] in c.classes:
                    where.fail(f"class {words[1]} is declared twice")
                current_class = NodeClass(words[1], words[2:], where)
                c.classes[words[1]] = current_class
                current_node = current_trigger = current_chain = current_update = None
            elif keyword in ("in", "out"):
                if current_class is None:
                    where.fail(f"'{keyword}' outside a class")
                if len(words) < 3:
                    where.fail(f"a port is: {keyword} NAME TYPE [flags]")
                allowed = ("door",) if keyword == "in" else ("trigger", "flag")
                for flag in words[3:]:
                    if flag not in allowed:
                        where.fail(f"port flag '{flag}' is none of {', '.join(allowed)}")
                if current_class.port_index(words[1]) is not None:
                    where.fail(f"class {current_class.name} has two ports named {words[1]}")
                current_class.ports.append(Port(words[1], words[2], keyword == "out", "trigger" in words[3:],
                                                "flag" in words[3:], "door" in words[3:]))

            elif keyword == "node":
                options = words[4:]
                adapters = [word for word in options if word.startswith("adapter=")]
                if len(words) < 4 or len(adapters) > 1 or any(
                        word != "coalesced" and not word.startswith("adapter=") for word in options):
                    where.fail("a node is: node INDEX IDENTIFIER CLASS [adapter=NAME] [coalesced]")
                current_node = Node(integer(words[1], where, "node index"), words[2], words[3], where)
                if adapters:
                    current_node.adapter = adapters[0][len("adapter="):]
                current_node.coalesced = "coalesced" in options
                c.nodes.append(current_node)
                current_class = current_trigger = current_chain = current_update = None
            elif len(words) >= 3 and words[1] == "=":
                if current_node is None:
                    where.fail("an initial value outside a node")
                port, value = text.split("=", 1)
                port, value = port.strip(), value.strip()
                if not port or not value:
                    where.fail("an initial value is: PORT = JSON")
                if port in current_node.initial:
                    where.fail(f"{current_node.identifier}:{port} has two initial values")
                current_node.initial[port] = value

            elif keyword in ("cable", "data-cable", "event-cable"):
                if len(words) < 4 or words[2] != "->":
                    where.fail(f"a cable is: {keyword} NODE:PORT -> NODE:PORT [NODE:PORT...]")
                c.cables.append(Cable(port_reference(words[1], where),
                                      [port_reference(word, where) for word in words[3:]],
                                      keyword == "data-cable", where, keyword == "event-cable"))

            elif keyword == "trigger":
                if len(words) < 2:
                    where.fail("a trigger is: trigger NODE:PORT threads=MIN..MAX chains=N event-id=KIND [drops]")
                values, flags = key_values(words[2:], where, ("threads", "chains", "event-id", "backlog",
                                                                  "label-number"))
                for flag in flags:
                    if flag not in ("drops", "coalesces", "supersedes"):
                        where.fail(f"trigger flag '{flag}' is none of drops, coalesces and supersedes")
                for key in ("threads", "chains", "event-id"):
                    if key not in values:
                        where.fail(f"the trigger lacks {key}=")
                match = re.fullmatch(r"(-?\d+)\.\.(-?\d+)", values["threads"])
                if not match:
                    where.fail(f"threads '{values['threads']}' is no MIN..MAX")
                if values["event-id"] not in EVENT_IDS:
                    where.fail(f"event-id '{values['event-id']}' is none of {', '.join(EVENT_IDS)}")
                current_trigger = Trigger(port_reference(words[1], where), int(match.group(1)), int(match.group(2)),
                                          integer(values["chains"], where, "chain count"), values["event-id"],
                                          "drops" in flags, where)
                current_trigger.backlog = integer(values["backlog"], where, "backlog") if "backlog" in values else 0
                current_trigger.coalesces = "coalesces" in flags
                current_trigger.supersedes = "supersedes" in flags
                if "label-number" in values:
                    current_trigger.label_number = integer(values["label-number"], where, "label number")
                    if current_trigger.label_number < 1:
                        where.fail(f"label-number={current_trigger.label_number} is not above 0")
                c.triggers.append(current_trigger)
                current_class = current_node = current_chain = current_update = None
            elif keyword == "lock" and current_trigger is not None and current_chain is None:
                current_trigger.lock = index_list(words[1:], where)
            elif keyword == "chain":
                if current_trigger is None:
                    where.fail("a chain outside a trigger")
                values, flags = key_values(words[2:] if len(words) > 1 else [], where, ("upstream", "by"))
                for flag in flags:
                    if flag != "inline":
                        where.fail(f"chain flag '{flag}' is not inline")
                if len(words) < 2:
                    where.fail("a chain is: chain INDEX [inline] [upstream=I,J] [by=K]")
                upstream = []
                if values.get("upstream"):
                    upstream = [integer(word, where, "chain index") for word in values["upstream"].split(",")]
                by = integer(values["by"], where, "chain index") if "by" in values else None
                current_chain = Chain(integer(words[1], where, "chain index"), "inline" in flags, upstream, by, where)
                current_trigger.chains.append(current_chain)
            elif keyword == "step":
                if current_chain is None:
                    where.fail("a step outside a chain")
                if len(words) < 2 or (len(words) > 2 and words[2] != "lock"):
                    where.fail("a step is: step NODE [lock INDEX...]")
                current_chain.steps.append(Step(words[1], index_list(words[3:], where), where))

            elif keyword == "data-only":
                if c.data_only is not None:
                    where.fail("data-only is given twice")
                c.data_only = words[1:]
                c.data_only_where = where
            elif keyword == "update":
                if len(words) < 2 or (len(words) > 2 and words[2] != "lock"):
                    where.fail("an update is: update NODE [lock INDEX...]")
                if words[1] in c.updates:
                    where.fail(f"update {words[1]} is given twice")
                current_update = Update(words[1], index_list(words[3:], where), where)
                c.updates[words[1]] = current_update
                current_class = current_node = current_trigger = current_chain = None
            elif keyword in ("run", "trigger-update") or (keyword == "unlock" and current_update is not None):
                if current_update is None:
                    where.fail(f"'{keyword}' outside an update")
                if keyword == "unlock":
                    current_update.actions.append(UpdateAction("unlock", None, index_list(words[1:], where), where))
                else:
                    if len(words) < 2 or (len(words) > 2 and words[2] != "unlock"):
                        where.fail(f"'{keyword}' is: {keyword} NODE [unlock INDEX...]")
                    current_update.actions.append(UpdateAction(keyword, words[1], index_list(words[3:], where),
                                                               where))
            elif keyword == "lifecycle":
                if c.lifecycle is not None:
                    where.fail("lifecycle is given twice")
                c.lifecycle = words[1:]
                c.lifecycle_where = where
            else:
                where.fail(f"unknown statement '{keyword}'")


# ------------------------------------------------------------------------------------------
# Checking


def published_inputs_class_name(c):
    names = [name for name, _, _, _ in c.published_inputs]
    types = [type_name for _, type_name, _, _ in c.published_inputs]
    return ".".join(["kyr.in", str(len(names))] + names + types)


def published_outputs_class_name(c):
    names = [name for name, _ in c.published_outputs]
    types = [type_name for _, type_name in c.published_outputs]
    return ".".join(["kyr.out", str(len(names))] + names + types)


def published_inputs_class(c):
    cls = NodeClass(published_inputs_class_name(c), [], c.where)
    for name, type_name, _, _ in c.published_inputs:
        cls.ports.append(Port(name, type_name, False, door=True))
    for name, type_name, _, _ in c.published_inputs:
        cls.ports.append(Port(name + "Out", type_name, True, flag=True))
    cls.generated = "in"
    return cls


def published_outputs_class(c):
    cls = NodeClass(published_outputs_class_name(c), [], c.where)
    for name, type_name in c.published_outputs:
        cls.ports.append(Port(name, type_name, False))
    cls.ports.append(Port("gather", "event", False))
    cls.generated = "out"
    return cls


def subcomposition_class(cls, sub):
    cls.subcomposition = sub
    for name, type_name, door, _ in sub.published_inputs:
        cls.ports.append(Port(name, type_name, False, door=door))
    for name, type_name in sub.published_outputs:
        cls.ports.append(Port(name, type_name, True, trigger=type_name == "event", flag=type_name != "event"))


def upstream_closure(trigger, chain):
    """The chains that finish before `chain` starts: its upstream chains and theirs."""
    seen, todo = set(), list(chain.upstream)
    while todo:
        index = todo.pop()
        if index in seen or not 0 <= index < len(trigger.chains):
            continue
        seen.add(index)
        todo.extend(trigger.chains[index].upstream)
    return seen


def check_ascending(indices, where, what):
    if any(a >= b for a, b in zip(indices, indices[1:])):
        where.fail(f"{what} {{{', '.join(map(str, indices))}}} is not in ascending node order")


def resolve(c, catalogue, by_name):
    for attribute, statement in (("kind", "kind"), ("module_key", "module-key")):
        if getattr(c, attribute) is None:
            c.where.fail(f"composition {c.name} lacks its {statement} statement")
    if not c.types:
        c.where.fail(f"composition {c.name} lacks its types statement")
    for type_name in c.types[:-1]:
        if type_name == "event":
            c.types_where.fail("'event' stands only last in the type table")
        if type_name not in catalogue:
            c.types_where.fail(f"type {type_name} is not in the type catalogue")
    if len(set(c.types)) != len(c.types):
        c.types_where.fail("a type is listed twice in the type table")
    for name, type_name, _, _ in c.published_inputs:
        if type_name not in c.types[:-1]:
            c.where.fail(f"published input {name}: type {type_name} is not in the type table")
    for name, type_name in c.published_outputs:
        if type_name not in c.types:
            c.where.fail(f"published output {name}: type {type_name} is not in the type table")

    # Classes, with the generated published-port classes and the subcompositions.
    for cls in c.classes.values():
        cls.generated = None
        if cls.has("subcomposition"):
            sub = by_name.get(cls.name)
            if sub is None:
                cls.where.fail(f"subcomposition {cls.name} is not among the descriptions given")
            if len(cls.ports) > 1:
                cls.where.fail(f"subcomposition class {cls.name} takes its ports from its description")
            subcomposition_class(cls, sub)
        for port in cls.ports:
            if port.type not in c.types:
                cls.where.fail(f"class {cls.name}: port {port.name} has type {port.type}, not in the type table")
    for cls in (published_inputs_class(c), published_outputs_class(c)):
        c.classes.setdefault(cls.name, cls)

    # Nodes.
    for position, node in enumerate(c.nodes):
        if node.index != position:
            node.where.fail(f"node {node.identifier} has index {node.index}; the next index is {position}")
        if node.identifier in c.node_by_name:
            node.where.fail(f"node {node.identifier} is declared twice")
        c.node_by_name[node.identifier] = node
        node.cls = c.classes.get(node.class_name)
        if node.cls is None:
            if node.class_name.startswith(("kyr.in.", "kyr.out.")):
                node.where.fail(f"node {node.identifier}: {node.class_name} does not match the published ports "
                                f"({published_inputs_class_name(c)}, {published_outputs_class_name(c)})")
            node.where.fail(f"node {node.identifier}: class {node.class_name} is not declared")
        for port_name, value in node.initial.items():
            index = node.cls.port_index(port_name)
            if index is None:
                node.where.fail(f"{node.identifier}:{port_name}: no such port of {node.class_name}")
            port = node.cls.ports[index]
            if port.output or port.type == "event":
                node.where.fail(f"{node.identifier}:{port_name}: only data inputs take an initial value")
    for required in ("PublishedInputs", "PublishedOutputs"):
        if required not in c.node_by_name:
            c.where.fail(f"composition {c.name} has no {required} node")
    if c.node_by_name["PublishedInputs"].cls.generated != "in":
        c.node_by_name["PublishedInputs"].where.fail("PublishedInputs is not of the published-inputs class")
    if c.node_by_name["PublishedOutputs"].cls.generated != "out":
        c.node_by_name["PublishedOutputs"].where.fail("PublishedOutputs is not of the published-outputs class")
    if c.kind == "subcomposition":
        if c.node_by_name["PublishedInputs"].index != 1 or c.nodes[0].identifier != "PublishedInputsTrigger":
            c.where.fail("a subcomposition has PublishedInputsTrigger as node 0 and PublishedInputs as node 1")
        if c.node_by_name["PublishedOutputs"].index != len(c.nodes) - 1:
            c.where.fail("a subcomposition has PublishedOutputs as its last node")

    def node_of(name, where):
        node = c.node_by_name.get(name)
        if node is None:
            where.fail(f"no node {name}")
        return node

    def port_of(reference, where, output):
        node = node_of(reference[0], where)
        index = node.cls.port_index(reference[1])
        if index is None:
            where.fail(f"{reference[0]}:{reference[1]}: no such port of {node.class_name}")
        port = node.cls.ports[index]
        if port.output != output:
            where.fail(f"{reference[0]}:{reference[1]} is {'an input' if output else 'an output'}")
        return node, index, port

    def index_node(index, where):
        if not 0 <= index < len(c.nodes):
            where.fail(f"node index {index} is outside 0 to {len(c.nodes) - 1}")
        return c.nodes[index]

    # Cables.
    c.cables_from = {}  # (node index, port index) -> [(node index, port index, data only)]
    c.event_only = set()  # (source node, source port, target node, target port) of event cables
    declared = {}  # (source node, source port, target node, target port) -> where its cable stands
    for cable in c.cables:
        source, source_index, source_port = port_of(cable.source, cable.where, True)
        for destination in cable.destinations:
            target, target_index, target_port = port_of(destination, cable.where, False)
            if cable.event_only:
                c.event_only.add((source.index, source_index, target.index, target_index))
            elif source_port.type != "event" and target_port.type != "event" and source_port.type != target_port.type:
                cable.where.fail(f"{cable.source[0]}:{cable.source[1]} ({source_port.type}) cannot feed "
                                 f"{destination[0]}:{destination[1]} ({target_port.type})")
            # A cable declared twice, in one file or in two, would transmit twice.
            key = (source.index, source_index, target.index, target_index)
            if key in declared:
                first = declared[key]
                cable.where.fail(f"{cable.source[0]}:{cable.source[1]} feeds {destination[0]}:{destination[1]} twice "
                                 f"(first at {os.path.basename(first.path)}:{first.line})")
            declared[key] = cable.where
            c.cables_from.setdefault((source.index, source_index), []).append(
                (target.index, target_index, cable.data_only))

    def event_destinations(node_index, port_index=None):
        nodes = set()
        for (source, source_port), entries in c.cables_from.items():
            # A node's transmit never serves its trigger ports: their trigger workers do.
            if port_index is None and c.nodes[source].cls.ports[source_port].trigger:
                continue
            if source == node_index and (port_index is None or source_port == port_index):
                nodes.update(target for target, _, data_only in entries if not data_only)
        return nodes

    def reached_only_through_doors(step_node, senders):
        """Whether every event cable from `senders` (node-port pairs that this trigger's event
        leaves by) into `step_node` lands on a door input, and the class sets none of its
        output events itself: then the event ends there and the node's transmit sends nothing."""
        if any(port.output and port.flag for port in step_node.cls.ports):
            return False
        inputs = [target_port for (source, source_port), entries in c.cables_from.items()
                  if (source, source_port) in senders or (source, None) in senders
                  for target, target_port, data_only in entries if target == step_node.index and not data_only]
        return bool(inputs) and all(step_node.cls.ports[index].door for index in inputs)

    # Triggers and chains.
    chain_total = 0
    for trigger in c.triggers:
        w = trigger.where
        node, port_index, port = port_of(trigger.port, w, True)
        if not port.trigger:
            w.fail(f"{trigger.port[0]}:{trigger.port[1]} is no trigger port")
        trigger.node, trigger.port_index, trigger.value_type = node, port_index, port.type
        if trigger.event_id == "executing" and not ((c.kind == "subcomposition" and node.index == 0) or
                                                    (c.kind == "top" and node.identifier == "PublishedInputsTrigger")):
            w.fail("event-id=executing is the published-input trigger of a subcomposition (node 0) or of the "
                   "top level")
        if trigger.event_id == "executing" and trigger.lock:
            w.fail("the published-input trigger's worker takes no lock set (the parent holds nodes 0 and 1)")
        for index in trigger.lock:
            index_node(index, w)
        check_ascending(trigger.lock, w, "the trigger's lock set")
        if trigger.event_id != "executing" and not (trigger.node.identifier == "PublishedInputsTrigger"
                                                    and c.kind == "top"):
            missing = ({node.index} | event_destinations(node.index, port_index)) - set(trigger.lock)
            if missing:
                w.fail(f"the trigger's lock set lacks node(s) {sorted(missing)} that its event reaches first")
        data_inputs = len(data_inputs_reached(c, trigger))
        if data_inputs > 1 and trigger.label_number is None:
            w.fail(f"the trigger reaches {data_inputs} inputs that carry data: its context label needs label-number=")
        if data_inputs < 2 and trigger.label_number is not None:
            w.fail(f"label-number= is for a trigger that reaches several inputs that carry data; this one reaches "
                   f"{data_inputs}")
        if trigger.chain_count != len(trigger.chains):
            w.fail(f"chains={trigger.chain_count} but {len(trigger.chains)} chains follow")
        chain_total += trigger.chain_count
        inline = [chain for chain in trigger.chains if chain.inline]
        if trigger.chains and len(inline) != 1:
            w.fail("exactly one chain is run inline by the trigger worker")
        trigger.inline = inline[0].index if inline else None
        locked_by = {}  # node index -> chains whose steps lock it
        chain_nodes = {}
        # Where this trigger's event leaves from: the trigger port, then every stepped node.
        senders = {(node.index, port_index)}
        for position, chain in enumerate(trigger.chains):
            if chain.index != position:
                chain.where.fail(f"chain {chain.index}: the next chain index is {position}")
            if not chain.steps:
                chain.where.fail(f"chain {chain.index} runs no node")
            for upstream in chain.upstream:
                if not 0 <= upstream < trigger.chain_count or upstream == chain.index:
                    chain.where.fail(f"chain {chain.index}: upstream chain {upstream} does not exist")
            if len(set(chain.upstream)) != len(chain.upstream):
                chain.where.fail(f"chain {chain.index} lists an upstream chain twice")
            for step in chain.steps:
                step_node = node_of(step.node, step.where)
                step.index = step_node.index
                for index in step.lock:
                    index_node(index, step.where)
                check_ascending(step.lock, step.where, f"the lock set after {step.node}")
                missing = event_destinations(step_node.index) - set(step.lock)
                if step_node.cls.generated == "out" or reached_only_through_doors(step_node, senders):
                    missing = set()
                senders.add((step_node.index, None))
                if missing:
                    step.where.fail(f"the lock after {step.node} lacks node(s) {sorted(missing)} that it writes into")
                for index in step.lock:
                    locked_by.setdefault(index, set()).add(chain.index)
                chain_nodes.setdefault(step_node.index, set()).add(chain.index)
        for chain in trigger.chains:
            if chain.inline:
                if chain.upstream or chain.by is not None:
                    chain.where.fail(f"chain {chain.index} runs inline: no upstream list, no scheduler")
                continue
            if chain.by is None:
                chain.where.fail(f"chain {chain.index} names no scheduling chain (by=)")
            if not chain.upstream:
                if chain.by != trigger.inline:
                    chain.where.fail(f"chain {chain.index} has no upstream chain: the trigger worker schedules it")
            elif chain.by not in chain.upstream:
                chain.where.fail(f"chain {chain.index} is scheduled by chain {chain.by}, which is not upstream of it")
            first = chain.steps[0].index
            for feeder in locked_by.get(first, set()) - {chain.index}:
                if feeder not in upstream_closure(trigger, chain) and chain.upstream:
                    chain.where.fail(f"chain {chain.index}: chain {feeder} writes into {chain.steps[0].node} "
                                     f"but is not in its upstream list")
        # PublishedOutputs closes the event. In a subcomposition it hands the event back to the
        # parent, which releases it: it is always held. At the top level it only reports the event
        # finished, so an event whose lock sets never take it (nothing of the event writes into it:
        # the checks above hold every writer to locking it) closes there without it, and never
        # waits behind an event that holds it for a long time (a frame drawn into the windows).
        outputs = c.node_by_name["PublishedOutputs"].index
        held = set(trigger.lock).union(*(step.lock for chain in trigger.chains for step in chain.steps))
        closing = [step for chain in trigger.chains for step in chain.steps if step.index == outputs]
        trigger.closes_unlocked = bool(closing) and outputs not in held
        if trigger.closes_unlocked and c.kind != "top":
            closing[0].where.fail(f"no lock set of the event of {trigger.port[0]}:{trigger.port[1]} takes "
                                  f"PublishedOutputs ({outputs}), which a subcomposition's event closes under its lock")
    c.chain_total = chain_total

    # Data-only runs, updates and the lifecycle.
    for name in c.data_only or []:
        node_of(name, c.data_only_where)
    for update in c.updates.values():
        node_of(update.node, update.where)
        for index in update.lock:
            index_node(index, update.where)
        check_ascending(update.lock, update.where, f"the lock set of the update of {update.node}")
        for action in update.actions:
            if action.node is not None:
                target = node_of(action.node, action.where)
                if action.kind == "trigger-update" and not (target.cls.has("trigger-update")
                                                            or target.cls.subcomposition):
                    action.where.fail(f"{action.node} has no trigger update")
            for index in action.unlock:
                index_node(index, action.where)
        unlocked = [index for action in update.actions for index in action.unlock]
        if sorted(unlocked) != sorted(update.lock):
            update.where.fail(f"the update of {update.node} unlocks {sorted(unlocked)} but locks {update.lock}")
    if c.kind == "subcomposition" and "PublishedInputs" not in c.updates:
        c.where.fail("a subcomposition gives the update of PublishedInputs (its published-input pass)")
    stateful = [node.identifier for node in c.nodes if node.cls.stateful]
    lifecycle = c.lifecycle or []
    where = c.lifecycle_where or c.where
    for name in lifecycle:
        if not node_of(name, where).cls.stateful:
            where.fail(f"{name} in the lifecycle is not stateful")
    if sorted(lifecycle) != sorted(stateful):
        where.fail(f"the lifecycle names {sorted(lifecycle)}; the stateful nodes are {sorted(stateful)}")

    # Counts.
    found = {"nodes": len(c.nodes), "ports": sum(len(node.cls.ports) for node in c.nodes),
             "triggers": len(c.triggers), "chains": chain_total}
    for key, value in c.counts.items():
        if found[key] != value:
            c.counts_where.fail(f"counts {key}={value}, but the description has {found[key]}")


def continues(path):
    """Whether the file adds to a composition begun in another one."""
    with open(path, encoding="utf-8") as description:
        for raw in description:
            words = raw.split()
            if words and not words[0].startswith("#"):
                return words[0] == "continue"
    return False


def load(paths):
    catalogue, compositions = {}, []
    for path in sorted(paths, key=continues):
        read(path, catalogue, compositions)
    by_name = {}
    for c in compositions:
        if c.name in by_name:
            c.where.fail(f"composition {c.name} is described twice")
        by_name[c.name] = c
    # Subcompositions before their parents, so that a parent finds their ports.
    done = set()

    def visit(c, trail):
        if c.name in done:
            return
        if c.name in trail:
            c.where.fail(f"composition {c.name} holds itself")
        for cls in c.classes.values():
            if cls.has("subcomposition") and cls.name in by_name:
                visit(by_name[cls.name], trail | {c.name})
        resolve(c, catalogue, by_name)
        done.add(c.name)

    for c in compositions:
        visit(c, set())
    return catalogue, compositions


# ------------------------------------------------------------------------------------------
# Writing


def c_string(text):
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20:
            out.append(f"\\{ord(ch):03o}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def ident(text):
    return re.sub(r"[^A-Za-z0-9_]", "_", text)


def entry_name(cls, role):
    base = ident(cls.name)
    if role == "event":
        return f"{base}__nodeInstanceEvent" if cls.stateful else f"{base}__nodeEvent"
    return f"{base}__nodeInstance{role[0].upper()}{role[1:]}"


ROLES = ("init", "event", "triggerStart", "triggerUpdate", "triggerStop", "fini")
ROLE_FLAGS = {"init": None, "event": None, "triggerStart": "trigger-start", "triggerUpdate": "trigger-update",
              "triggerStop": "trigger-stop", "fini": "fini"}


def waiting_headers(c, catalogue, source_dir):
    missing = []
    for type_name in c.types[:-1]:
        header = catalogue[type_name].header
        if header.startswith("type/list/"):
            continue
        if not os.path.exists(os.path.join(source_dir, header)):
            missing.append(header)
    return missing


def published_types(c):
    return [t for _, t, _, _ in c.published_inputs], [t for _, t in c.published_outputs]


def entry_point_declarations(c):
    """The C declarations of the named functions of one composition."""
    n = c.name
    lines = [
        f"void {n}__compositionAddNodeMetadata(KyrCompositionState *compositionState);",
        f"KyrNodeContext *{n}__compositionCreateContextForNode(uint64_t nodeIndex);",
        f"void {n}__compositionSetPortValue(KyrCompositionState *compositionState, const char *portIdentifier, "
        "const char *valueAsJson, int isThreadSafe, int shouldUpdateTriggers, int shouldSendTelemetry, "
        "int hasOldValue, int hasNewValue);",
        f"char *{n}__compositionGetPortValue(KyrCompositionState *compositionState, const char *portIdentifier, "
        "int serializationType, int isThreadSafe);",
        f"void {n}__compositionFireTriggerPortEvent(KyrCompositionState *compositionState, "
        "const char *portIdentifier);",
        f"void {n}__compositionReleasePortData(void *portData, uint64_t typeIndex);",
        f"void {n}__compositionSetPublishedInputPortValue(KyrCompositionState *compositionState, "
        "const char *publishedInputPortName, const char *valueAsJson, int isCompositionRunning);",
        f"void {n}__compositionPerformDataOnlyTransmissions(KyrCompositionState *compositionState);",
        f"extern const char *{n}__moduleDetails;",
    ]
    inputs = [(name, t) for name, t, _, _ in c.published_inputs]
    values = "".join(f", {t} {name}" for name, t in inputs)
    if c.kind == "subcomposition":
        event_args = "".join(f", {t} {name}, bool {name}Event" for name, t in inputs)
        for name, t in c.published_outputs:
            event_args += f", void *{name}" if t == "event" else f", {t} *{name}, bool *{name}Event"
        lines += [
            f"void *{n}__nodeInstanceInit(KyrCompositionState *compositionState{values});",
            f"void {n}__nodeInstanceTriggerStart(KyrCompositionState *compositionState, void *instanceData{values});",
            f"void {n}__nodeInstanceTriggerUpdate(KyrCompositionState *compositionState, void *instanceData{values});",
            f"void {n}__nodeInstanceEvent(KyrCompositionState *compositionState, void *instanceData{event_args});",
            f"void {n}__nodeInstanceTriggerStop(KyrCompositionState *compositionState, void *instanceData);",
            f"void {n}__nodeInstanceFini(KyrCompositionState *compositionState, void *instanceData);",
        ]
    else:
        lines += [
            f"void *{n}__nodeInstanceInit(KyrCompositionState *compositionState);",
            f"void {n}__nodeInstanceTriggerStart(KyrCompositionState *compositionState, void *instanceData);",
            f"void {n}__nodeInstanceTriggerStop(KyrCompositionState *compositionState, void *instanceData);",
            f"void {n}__nodeInstanceFini(KyrCompositionState *compositionState, void *instanceData);",
        ]
    return lines


def published_class_declaration(cls):
    args = []
    if cls.generated == "in":
        for port in cls.ports[1:]:
            if port.output:
                args += [f"{port.type} *{port.name}", f"bool *{port.name}Event"]
            else:
                args += [f"{port.type} {port.name}", f"bool {port.name}Event"]
    else:
        for port in cls.ports[1:]:
            if port.type == "event":
                args.append(f"bool {port.name}Event")
            else:
                args += [f"{port.type} {port.name}", f"bool {port.name}Event"]
    return f"void {ident(cls.name)}__nodeEvent({', '.join(args) or 'void'})"


def published_class_definition(cls):
    body = []
    if cls.generated == "in":
        inputs = [p for p in cls.ports[1:] if not p.output]
        for port in inputs:
            body.append(f"  if ({port.name}Event) {{\n    *{port.name}OutEvent = true;\n"
                        f"    memcpy({port.name}Out, &{port.name}, sizeof({port.type}));\n  }}")
    else:
        names = [f"{p.name}Event" if p.type == "event" else p.name for p in cls.ports[1:]]
        names += [f"{p.name}Event" for p in cls.ports[1:] if p.type != "event"]
        body += [f"  (void){name};" for name in names]
    return published_class_declaration(cls) + " {\n" + "\n".join(body) + "\n}\n"


def header_text(compositions, classes):
    lines = ["#pragma once", f"// {GENERATED}",
             "// The named functions of every composition and of their published-port node classes.", "",
             '#include "composition/KyrCompositionEngine.h"', ""]
    headers = set()
    for c in compositions:
        for cls in c.classes.values():
            if cls.generated:
                for port in cls.ports:
                    if port.type != "event":
                        headers.add(c.catalogue[port.type].header)
        for name, t, _, _ in c.published_inputs:
            headers.add(c.catalogue[t].header)
        for name, t in c.published_outputs:
            if t != "event":
                headers.add(c.catalogue[t].header)
    lines += [f'#include "{h}"' for h in sorted(headers)]
    lines += ["", 'extern "C" {', ""]
    for cls in classes:
        lines.append(published_class_declaration(cls) + ";")
        lines.append(f"extern const char *{ident(cls.name)}__moduleDetails;")
    lines.append("")
    for c in compositions:
        lines += entry_point_declarations(c)
        lines.append("")
    lines += ['}  // extern "C"', ""]
    for c in compositions:
        lines.append(f"namespace kyr_composition_{c.name} {{ extern const KyrCompositionDescription description; }}")
    return "\n".join(lines) + "\n"


def classes_source(classes):
    lines = [f"// {GENERATED}", "// The published-port node classes of the compositions.", "",
             '#include "composition/KyrCompositions.h"', "", "#include <cstring>", "", 'extern "C" {', ""]
    for cls in classes:
        lines.append(f'const char *{ident(cls.name)}__moduleDetails = "{{}}";')
        lines.append(published_class_definition(cls))
    lines.append('}  // extern "C"')
    return "\n".join(lines) + "\n"


def module_details(c):
    import json
    dependencies = set(t for t in published_types(c)[0] + published_types(c)[1] if t != "event")
    dependencies |= {cls.name for cls in c.classes.values() if any(n.cls is cls for n in c.nodes)}
    triggers = []
    for trigger in c.triggers:
        triggers.append({
            "nodeIndex": trigger.node.index, "nodeIdentifier": trigger.node.identifier,
            "nodeClassName": trigger.node.class_name, "portName": trigger.port[1],
            "portContextIndex": trigger.port_index, "eventThrottling": "drop" if trigger.drops else "enqueue",
            "dataType": trigger.value_type, "minWorkerThreadsNeeded": trigger.min_threads,
            "maxWorkerThreadsNeeded": trigger.max_threads, "chainCount": trigger.chain_count})
    details = {"title": c.title, "description": "", "keywords": [], "dependencies": sorted(dependencies),
               "compatibility": None,
               "node": {"triggers": triggers, "nodes": {n.identifier: n.class_name for n in c.nodes}}}
    return json.dumps(details, separators=(",", ":"))


def composition_source(c):
    cat = c.catalogue
    n = c.name
    out = [f"// {GENERATED}", f"// The composition {n}: its tables and its named functions.", "",
           '#include "composition/KyrCompositions.h"']
    if c.kind == "top":
        out.append('#include "composition/KyrTopLevel.h"')
    out += ["", "#include <json-c/json.h>", ""]
    for type_name in c.types[:-1]:
        out.append(f'#include "{cat[type_name].header}"')
    out += ["", f"namespace kyr_composition_{n} {{", ""]

    # Types.
    entries = []
    for i, type_name in enumerate(c.types[:-1]):
        t = cat[type_name]
        out += [
            f"static_assert(sizeof({type_name}) <= {t.slot}, \"the slot of {type_name} is too small\");",
            f"static void make{i}(json_object *js, void *slot) {{ *static_cast<{type_name} *>(slot) = "
            f"{type_name}_makeFromJson(js); }}",
            f"static void retain{i}(const void *slot) {{ {type_name}_retain(*static_cast<const {type_name} *>(slot)); }}",
            f"static void release{i}(const void *slot) {{ {type_name}_release(*static_cast<const {type_name} *>(slot)); }}",
            f"static char *summary{i}(const void *slot) {{ return {type_name}_getSummary("
            f"*static_cast<const {type_name} *>(slot)); }}",
            f"static char *string{i}(const void *slot) {{ return {type_name}_getString("
            f"*static_cast<const {type_name} *>(slot)); }}",
        ]
        interprocess = "nullptr"
        if t.interprocess:
            out.append(f"static char *interprocess{i}(const void *slot) {{ return {type_name}_getInterprocessString("
                       f"*static_cast<const {type_name} *>(slot)); }}")
            interprocess = f"interprocess{i}"
        entries.append(f'  {{"{type_name}", {t.slot}, make{i}, retain{i}, release{i}, summary{i}, string{i}, '
                       f"{interprocess}}},")
    entries.append('  {"event", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},')
    out += ["", "static const KyrCompositionType types[] = {"] + entries + ["};", ""]

    # Adapters of the generated classes (published ports, subcompositions).
    used = []  # (class, the event adapter of its nodes when not the class's)
    for node in c.nodes:
        if (node.cls, node.adapter) not in used:
            used.append((node.cls, node.adapter))
    used_classes = [cls for cls, _ in used]
    for k, cls in enumerate(used_classes):
        if cls.generated == "in":
            args = []
            for index, port in enumerate(cls.ports[1:], 1):
                if port.output:
                    args += [f"call.kyrOutputData<{port.type}>({index})", f"call.kyrOutputEvent({index})"]
                else:
                    args += [f"call.kyrInputData<{port.type}>({index})", f"call.kyrInputEvent({index})"]
            out.append(f"static void adapter{k}_event(KyrCompositionCall &call) {{ (void)call; "
                       f"{ident(cls.name)}__nodeEvent({', '.join(args)}); }}")
        elif cls.subcomposition is not None:
            sub = cls.subcomposition
            inputs = [(index, port) for index, port in enumerate(cls.ports) if index and not port.output]
            values = "".join(f", call.kyrInputData<{port.type}>({index})" for index, port in inputs)
            event_args = "".join(f", call.kyrInputData<{port.type}>({index}), call.kyrInputEvent({index})" for index, port in inputs)
            for index, port in enumerate(cls.ports):
                if port.output:
                    event_args += (f", call.trigger({index})" if port.type == "event"
                                   else f", call.kyrOutputData<{port.type}>({index}), call.kyrOutputEvent({index})")
            s = sub.name
            out += [
                f"static void adapter{k}_init(KyrCompositionCall &call) {{ call.result = "
                f"{s}__nodeInstanceInit(call.instanceState{values}); }}",
                f"static void adapter{k}_event(KyrCompositionCall &call) {{ "
                f"{s}__nodeInstanceEvent(call.instanceState, call.instanceData{event_args}); }}",
                f"static void adapter{k}_triggerStart(KyrCompositionCall &call) {{ "
                f"{s}__nodeInstanceTriggerStart(call.instanceState, call.instanceData{values}); }}",
                f"static void adapter{k}_triggerUpdate(KyrCompositionCall &call) {{ "
                f"{s}__nodeInstanceTriggerUpdate(call.instanceState, call.instanceData{values}); }}",
                f"static void adapter{k}_triggerStop(KyrCompositionCall &call) {{ "
                f"{s}__nodeInstanceTriggerStop(call.instanceState, call.instanceData); }}",
                f"static void adapter{k}_fini(KyrCompositionCall &call) {{ "
                f"{s}__nodeInstanceFini(call.instanceState, call.instanceData); }}",
            ]
    out.append("")

    # Classes.
    out.append("static KyrCompositionClass classes[] = {")
    for k, (cls, node_adapter) in enumerate(used):
        flags = []
        if cls.stateful:
            flags.append("KyrCompositionClass_stateful")
        if cls.counted:
            flags.append("KyrCompositionClass_counted")
        names, generated = [], []
        for role in ROLES:
            if cls.generated == "out":
                names.append("nullptr")
                generated.append("nullptr")
            elif cls.generated == "in":
                names.append("nullptr")
                generated.append(f"adapter{k}_event" if role == "event" else "nullptr")
            elif cls.subcomposition is not None:
                names.append("nullptr")
                generated.append(f"adapter{k}_{role}")
            else:
                has = (role == "event" or (role == "init" and cls.stateful)
                       or (ROLE_FLAGS[role] is not None and cls.has(ROLE_FLAGS[role])))
                name = node_adapter if role == "event" and node_adapter else entry_name(cls, role)
                names.append(c_string(name) if has else "nullptr")
                generated.append("nullptr")
        sub = f"&kyr_composition_{cls.subcomposition.name}::description" if cls.subcomposition else "nullptr"
        out.append(f"  {{{c_string(cls.name)}, {' | '.join(flags) or '0'}, {{{', '.join(names)}}}, "
                   f"{{{', '.join(generated)}}}, {sub}, {{}}}},")
    out += ["};", ""]

    # Ports and cables.
    cable_entries, port_entries = [], []
    for node in c.nodes:
        for index, port in enumerate(node.cls.ports):
            flags = []
            if port.output:
                flags.append("KyrCompositionPort_output")
            if port.trigger:
                flags.append("KyrCompositionPort_trigger")
            if port.flag:
                flags.append("KyrCompositionPort_flag")
            if port.door:
                flags.append("KyrCompositionPort_door")
            identifier = f"{node.identifier}:{port.name}"
            label = QUEUE_PREFIX + identifier if port.trigger else ""
            cables = c.cables_from.get((node.index, index), [])
            begin = len(cable_entries)
            for target, target_port, data_only in cables:
                event_only = (node.index, index, target, target_port) in c.event_only
                cable_entries.append(f"  {{{target}, {target_port}, {'true' if data_only else 'false'}, "
                                     f"{'true' if event_only else 'false'}}},")
            port_entries.append(
                f"  {{{c_string(port.name)}, {c_string(identifier)}, {c.type_index(port.type)}, "
                f"{' | '.join(flags) or '0'}, {c_string(node.initial.get(port.name, ''))}, {c_string(label)}, "
                f"{begin}, {len(cables)}}},")
    out += ["static const KyrCompositionPort ports[] = {"] + port_entries + ["};"]
    out += ["static const KyrCompositionCable cables[] = {"] + (cable_entries or ["  {0, 0, false, false},"]) + ["};", ""]

    # The index pool, steps, chains, triggers, updates.
    pool = []

    def add_indices(values):
        begin = len(pool)
        pool.extend(values)
        return begin, len(values)

    update_index = {}
    update_entries, action_entries = [], []
    for name, update in c.updates.items():
        update_index[name] = len(update_entries)
        lock_begin, lock_count = add_indices(update.lock)
        action_begin = len(action_entries)
        for action in update.actions:
            unlock_begin, unlock_count = add_indices(action.unlock)
            kind = {"run": "KyrCompositionAction_run", "trigger-update": "KyrCompositionAction_triggerUpdate",
                    "unlock": "KyrCompositionAction_unlock"}[action.kind]
            node_index = c.node_by_name[action.node].index if action.node else 0
            action_entries.append(f"  {{{kind}, {node_index}, {unlock_begin}, {unlock_count}}},")
        update_entries.append(f"  {{{c.node_by_name[name].index}, {lock_begin}, {lock_count}, {action_begin}, "
                              f"{len(update.actions)}}},")

    step_entries, chain_entries, trigger_entries, workers = [], [], [], []
    for t, trigger in enumerate(c.triggers):
        worker_name = f"{n}__{trigger.node.identifier}__{trigger.port[1]}"
        chain_begin = len(chain_entries)
        for chain in trigger.chains:
            step_begin = len(step_entries)
            for step in chain.steps:
                lock_begin, lock_count = add_indices(step.lock)
                step_entries.append(f"  {{{step.index}, {lock_begin}, {lock_count}}},")
            upstream_begin, upstream_count = add_indices(chain.upstream)
            chain_worker = f"{trigger.node.identifier}__{trigger.port[1]}__{chain.steps[0].node}__worker"
            function = f"chainWorker{t}_{chain.index}"
            workers.append(f"static void {function}(void *context) {{ "
                           f"KyrCompositionEngine_chainWorker(description, {t}, {chain.index}, context); }}")
            by = -1 if chain.inline else chain.by
            chain_entries.append(f"  {{{function}, {c_string(chain_worker)}, {step_begin}, {len(chain.steps)}, "
                                 f"{upstream_begin}, {upstream_count}, {by}}},")
        lock_begin, lock_count = add_indices(trigger.lock)
        workers.append(f"static void triggerWorker{t}(void *context) {{ "
                       f"KyrCompositionEngine_triggerWorker(description, {t}, context); }}")
        call_with_slot = "nullptr"
        if trigger.value_type != "event":
            vt = trigger.value_type
            workers.append(f"static void callWithSlot{t}(void *function, const void *slot) {{ "
                           f"reinterpret_cast<void (*)({vt})>(function)(*static_cast<const {vt} *>(slot)); }}")
            call_with_slot = f"callWithSlot{t}"
        event_id = {"new": "KyrCompositionEventId_new", "executing": "KyrCompositionEventId_executing",
                    "spun-off": "KyrCompositionEventId_spunOff"}[trigger.event_id]
        inline = trigger.inline if trigger.inline is not None else -1
        trigger_entries.append(
            f"  {{{trigger.node.index}, {trigger.port_index}, {c_string(worker_name + '#' + context_step(c, trigger))}, "
            f"triggerWorker{t}, {trigger.min_threads}, {trigger.max_threads}, {event_id}, "
            f"{'true' if trigger.drops else 'false'}, {lock_begin}, {lock_count}, {chain_begin}, "
            f"{trigger.chain_count}, {inline}, {call_with_slot}, {trigger.backlog}, "
            f"{'true' if trigger.closes_unlocked else 'false'}, {'true' if trigger.coalesces else 'false'}, "
            f"{'true' if trigger.supersedes else 'false'}, {{}}}},")

    def table(ctype, name, entries, empty):
        return [f"static const {ctype} {name}[] = {{"] + (entries or [empty]) + ["};"]

    out += table("uint64_t", "indices", [f"  {v}," for v in pool], "  0,")
    out += table("KyrCompositionStep", "steps", step_entries, "  {0, 0, 0},")
    out += table("KyrCompositionAction", "actions", action_entries, "  {0, 0, 0, 0},")
    out += table("KyrCompositionUpdate", "updates", update_entries, "  {0, 0, 0, 0, 0},")
    data_only = [c.node_by_name[name].index for name in c.data_only or []]
    lifecycle = [c.node_by_name[name].index for name in c.lifecycle or []]
    out += table("uint32_t", "dataOnly", [f"  {v}," for v in data_only], "  0,")
    out += table("uint32_t", "lifecycle", [f"  {v}," for v in lifecycle], "  0,")
    published = []
    pi_node = c.node_by_name["PublishedInputs"]
    for index, (name, _, _, _) in enumerate(c.published_inputs, 1):
        published.append(f"  {{{c_string(name)}, {c_string('PublishedInputs:' + name)}, {index}}},")
    out += table("KyrCompositionPublishedInput", "publishedInputs", published, '  {"", "", 0},')
    out.append("")

    # Nodes.
    node_entries = []
    port_begin = 0
    for node in c.nodes:
        kind = {"in": "KyrCompositionNode_publishedInputs", "out": "KyrCompositionNode_publishedOutputs"}.get(
            node.cls.generated, "KyrCompositionNode_plain")
        update = update_index.get(node.identifier, -1)
        node_entries.append(f"  {{{c_string(node.identifier)}, &classes[{used.index((node.cls, node.adapter))}], {kind}, "
                            f"{port_begin}, {len(node.cls.ports)}, {update}, {'true' if node.coalesced else 'false'}}},")
        port_begin += len(node.cls.ports)
    out += ["static const KyrCompositionNode nodes[] = {"] + node_entries + ["};", ""]

    out += ["extern const KyrCompositionDescription description;", ""]
    out += workers + [""]
    out += [
        "static void freeChainWorkerContext(void *context) { KyrCompositionEngine_freeChainWorkerContext(context); }",
        "static void kyr_in__setWorker(void *context) { "
        "KyrCompositionEngine_publishedInputWorker(description, context); }",
        "",
    ]
    triggers_table = table("KyrCompositionTrigger", "triggers", trigger_entries,
                           '  {0, 0, "", "", nullptr, 0, 0, 0, false, 0, 0, 0, 0, -1, nullptr, 0, false, {}},')
    chains_table = table("KyrCompositionChain", "chains", chain_entries, '  {nullptr, "", 0, 0, 0, 0, -1},')
    out += chains_table + triggers_table + [""]
    pi_update = update_index.get("PublishedInputs", -1)
    out += [
        "const KyrCompositionDescription description = {",
        f"  {c_string(n)}, {c_string(c.module_key)}, {'true' if c.kind == 'top' else 'false'},",
        f"  types, {len(c.types)}, nodes, {len(c.nodes)}, ports, {port_begin}, cables, indices,",
        f"  triggers, {len(c.triggers)}, chains, steps, updates, {len(update_entries)}, actions,",
        f"  dataOnly, {len(data_only)}, lifecycle, {len(lifecycle)},",
        f"  publishedInputs, {len(c.published_inputs)}, {len(c.published_outputs)},",
        f"  {pi_node.index}, {c.node_by_name['PublishedOutputs'].index}, {pi_update},",
        f"  {n}__compositionCreateContextForNode, {n}__compositionSetPortValue, {n}__compositionGetPortValue,",
        f"  {n}__compositionFireTriggerPortEvent, {n}__compositionReleasePortData,",
        "  freeChainWorkerContext, kyr_in__setWorker,",
        "};",
        "",
        f"}}  // namespace kyr_composition_{n}",
        "",
        f"using kyr_composition_{n}::description;",
        "",
        'extern "C" {',
        "",
        f"const char *{n}__moduleDetails = {c_string(module_details(c))};",
        "",
        f"void {n}__compositionAddNodeMetadata(KyrCompositionState *compositionState) {{",
        "  KyrCompositionEngine_addNodeMetadata(description, compositionState);",
        "}",
        f"KyrNodeContext *{n}__compositionCreateContextForNode(uint64_t nodeIndex) {{",
        "  return KyrCompositionEngine_createContextForNode(description, nodeIndex);",
        "}",
        f"void {n}__compositionSetPortValue(KyrCompositionState *compositionState, const char *portIdentifier,",
        "    const char *valueAsJson, int isThreadSafe, int shouldUpdateTriggers, int shouldSendTelemetry,",
        "    int hasOldValue, int hasNewValue) {",
        "  KyrCompositionEngine_setPortValue(description, compositionState, portIdentifier, valueAsJson, isThreadSafe,",
        "                                    shouldUpdateTriggers, shouldSendTelemetry, hasOldValue, hasNewValue);",
        "}",
        f"char *{n}__compositionGetPortValue(KyrCompositionState *compositionState, const char *portIdentifier,",
        "    int serializationType, int isThreadSafe) {",
        "  return KyrCompositionEngine_getPortValue(description, compositionState, portIdentifier, serializationType,",
        "                                           isThreadSafe);",
        "}",
        f"void {n}__compositionFireTriggerPortEvent(KyrCompositionState *compositionState, "
        "const char *portIdentifier) {",
        "  KyrCompositionEngine_fireTriggerPortEvent(description, compositionState, portIdentifier);",
        "}",
        f"void {n}__compositionReleasePortData(void *portData, uint64_t typeIndex) {{",
        "  KyrCompositionEngine_releasePortData(description, portData, typeIndex);",
        "}",
        f"void {n}__compositionSetPublishedInputPortValue(KyrCompositionState *compositionState,",
        "    const char *publishedInputPortName, const char *valueAsJson, int isCompositionRunning) {",
        "  KyrCompositionEngine_setPublishedInputPortValue(description, compositionState, publishedInputPortName,",
        "                                                  valueAsJson, isCompositionRunning);",
        "}",
        f"void {n}__compositionPerformDataOnlyTransmissions(KyrCompositionState *compositionState) {{",
        "  KyrCompositionEngine_performDataOnlyTransmissions(description, compositionState);",
        "}",
        "",
    ]
    inputs = [(name, t) for name, t, _, _ in c.published_inputs]
    values = "".join(f", {t} {name}" for name, t in inputs)
    pointers = "{" + ", ".join(f"&{name}" for name, _ in inputs) + "}" if inputs else "{nullptr}"
    if c.kind == "subcomposition":
        event_args = "".join(f", {t} {name}, bool {name}Event" for name, t in inputs)
        outputs, output_events = [], []
        for name, t in c.published_outputs:
            if t == "event":
                event_args += f", void *{name}"
            else:
                event_args += f", {t} *{name}, bool *{name}Event"
                outputs.append(name)
                output_events.append(f"{name}Event")
        unused = "".join(f"  (void){name};\n" for name, t in c.published_outputs if t == "event")
        events = "{" + ", ".join(f"{name}Event" for name, _ in inputs) + "}" if inputs else "{false}"
        out += [
            f"void *{n}__nodeInstanceInit(KyrCompositionState *compositionState{values}) {{",
            f"  const void *values[] = {pointers};",
            "  return KyrCompositionEngine_instanceInit(description, compositionState, values);",
            "}",
            f"void {n}__nodeInstanceTriggerStart(KyrCompositionState *compositionState, void *instanceData{values}) {{",
            "  (void)instanceData;",
            f"  const void *values[] = {pointers};",
            "  KyrCompositionEngine_instanceTriggerStart(description, compositionState, values);",
            "}",
            f"void {n}__nodeInstanceTriggerUpdate(KyrCompositionState *compositionState, void *instanceData{values}) {{",
            "  (void)instanceData;",
            f"  const void *values[] = {pointers};",
            "  KyrCompositionEngine_instanceTriggerUpdate(description, compositionState, values);",
            "}",
            f"void {n}__nodeInstanceEvent(KyrCompositionState *compositionState, void *instanceData{event_args}) {{",
            "  (void)instanceData;",
            unused.rstrip("\n") if unused else "",
            f"  const void *values[] = {pointers};",
            f"  const bool events[] = {events};",
            "  void *const outputs[] = {" + (", ".join(outputs) or "nullptr") + "};",
            "  bool *const outputEvents[] = {" + (", ".join(output_events) or "nullptr") + "};",
            "  KyrCompositionEngine_instanceEvent(description, compositionState, values, events, outputs, outputEvents);",
            "}",
        ]
    else:
        out += [
            f"void *{n}__nodeInstanceInit(KyrCompositionState *compositionState) {{",
            "  return KyrCompositionEngine_instanceInit(description, compositionState, nullptr);",
            "}",
            f"void {n}__nodeInstanceTriggerStart(KyrCompositionState *compositionState, void *instanceData) {{",
            "  (void)instanceData;",
            "  KyrCompositionEngine_instanceTriggerStart(description, compositionState, nullptr);",
            "}",
        ]
    # Both kinds stop and finish alike.
    out += [
        f"void {n}__nodeInstanceTriggerStop(KyrCompositionState *compositionState, void *instanceData) {{",
        "  (void)instanceData;",
        "  KyrCompositionEngine_instanceTriggerStop(description, compositionState);",
        "}",
        f"void {n}__nodeInstanceFini(KyrCompositionState *compositionState, void *instanceData) {{",
        "  (void)instanceData;",
        "  KyrCompositionEngine_instanceFini(description, compositionState);",
        "}",
    ]
    out += ["", '}  // extern "C"']
    if c.kind == "top":
        out += top_level_source(c)
    return "\n".join(out) + "\n"


def data_inputs_reached(c, trigger):
    """The inputs that carry data among those that a trigger's event reaches."""
    return [c.nodes[target].cls.ports[port]
            for target, port, data_only in c.cables_from.get((trigger.node.index, trigger.port_index), [])
            if not data_only and c.nodes[target].cls.ports[port].type != "event"]


def context_step(c, trigger):
    """The step that makes a trigger's chain-worker context, as its heap label names it:
    "sendInput" when the event reaches an input that carries data (with the trigger's label
    number when it reaches several), "sendOutput" when only the trigger carries data,
    "trigger" otherwise."""
    if data_inputs_reached(c, trigger):
        return "sendInput" + (str(trigger.label_number) if trigger.label_number is not None else "")
    return "sendOutput" if trigger.value_type != "event" else "trigger"


def top_level_source(c):
    """The trigger functions of every trigger port (the top level's and its instances') and
    the entry points that the process host looks up, over composition/KyrTopLevel.h."""
    n = c.name
    functions, entries = [], []
    for t, trigger in enumerate(c.triggers):
        name = f"Top__{n}__{trigger.node.identifier}__{trigger.port[1]}"
        label = c_string(name + "#initial")
        if trigger.value_type == "event":
            functions.append(f"static void {name}(void) {{ KyrCompositionEngine_fire(description, kyrRuntimeState, "
                             f"\"Top\", {label}, {t}, nullptr); }}")
        else:
            functions.append(f"static void {name}({trigger.value_type} value) {{ KyrCompositionEngine_fire(description, "
                             f"kyrRuntimeState, \"Top\", {label}, {t}, &value); }}")
        entries.append(f"  {{&description, \"Top\", {trigger.node.index}, {trigger.port_index}, "
                       f"reinterpret_cast<void *>({name})}},")
    for node in c.nodes:
        sub = node.cls.subcomposition
        if sub is None:
            continue
        identifier = f"Top/{node.identifier}"
        for t, trigger in enumerate(sub.triggers):
            name = f"Top__{node.identifier}__{sub.name}__{trigger.node.identifier}__{trigger.port[1]}"
            functions.append(f"static void {name}(void) {{ KyrCompositionEngine_fire(kyr_composition_{sub.name}::"
                             f"description, kyrRuntimeState, {c_string(identifier)}, {c_string(name + '#initial')}, "
                             f"{t}, nullptr); }}")
            entries.append(f"  {{&kyr_composition_{sub.name}::description, {c_string(identifier)}, "
                           f"{trigger.node.index}, {trigger.port_index}, reinterpret_cast<void *>({name})}},")
    published = [f"  {{{c_string(name)}, {c_string(t)}, {c_string(default or '')}}},"
                 for name, t, _, default in c.published_inputs]
    return [
        "",
        f"namespace kyr_composition_{n} {{",
        "",
        *functions,
        "",
        "static const KyrTopLevelTrigger topLevelTriggers[] = {",
        *(entries or ["  {nullptr, \"\", 0, 0, nullptr},"]),
        "};",
        "static const KyrTopLevelPublishedInput topLevelPublishedInputs[] = {",
        *(published or ['  {"", "", ""},']),
        "};",
        f"static const KyrTopLevel topLevel = {{&description, topLevelTriggers, {len(entries)}, "
        f"topLevelPublishedInputs, {len(published)}}};",
        "",
        f"}}  // namespace kyr_composition_{n}",
        "",
        f"using kyr_composition_{n}::topLevel;",
        "",
        'extern "C" {',
        "",
        "void kyrSetup(void) { KyrTopLevel_setup(topLevel); }",
        "void kyrCleanup(void) { KyrTopLevel_cleanup(topLevel); }",
        "void kyrInstanceInit(void) { KyrTopLevel_instanceInit(topLevel); }",
        "void kyrInstanceFini(void) { KyrTopLevel_instanceFini(topLevel); }",
        "void kyrInstanceTriggerStart(void *) { KyrTopLevel_instanceTriggerStart(topLevel); }",
        "void kyrInstanceTriggerStop(void *) { KyrTopLevel_instanceTriggerStop(topLevel); }",
        "void kyrSetInputPortValue(const char *portIdentifier, const char *valueAsJson) {",
        "  KyrTopLevel_setInputPortValue(topLevel, portIdentifier, valueAsJson);",
        "}",
        "void setPublishedInputPortValue(const char *name, const char *valueAsJson) {",
        "  KyrTopLevel_setPublishedInputPortValue(topLevel, name, valueAsJson);",
        "}",
        "void firePublishedInputPortEvent(const char *const *names, uint32_t count) {",
        "  KyrTopLevel_firePublishedInputPortEvent(topLevel, names, count);",
        "}",
        f"unsigned int getPublishedInputPortCount(void) {{ return {len(c.published_inputs)}; }}",
        f"unsigned int getPublishedOutputPortCount(void) {{ return {len(c.published_outputs)}; }}",
        "const char *const *getPublishedInputPortNames(void) { return KyrTopLevel_publishedInputNames(topLevel); }",
        "const char *const *getPublishedInputPortTypes(void) { return KyrTopLevel_publishedInputTypes(topLevel); }",
        "const char *const *getPublishedInputPortDetails(void) {",
        "  return KyrTopLevel_publishedInputDetails(topLevel);",
        "}",
        "static const char *const noPublishedOutputs[] = {nullptr};",
        "const char *const *getPublishedOutputPortNames(void) { return noPublishedOutputs; }",
        "const char *const *getPublishedOutputPortTypes(void) { return noPublishedOutputs; }",
        "const char *const *getPublishedOutputPortDetails(void) { return noPublishedOutputs; }",
        "char *getPublishedInputPortValue(const char *name, int option) {",
        "  return KyrTopLevel_getPublishedInputPortValue(topLevel, name, option);",
        "}",
        "char *getPublishedOutputPortValue(const char *, int) { return nullptr; }",
        "extern const char *const kyrTopLevelCompositionIdentifier;",
        "const char *const kyrTopLevelCompositionIdentifier = \"Top\";",
        "",
        '}  // extern "C"',
    ]


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as new:
        new.write(text)


def emit_all(catalogue, compositions, source_dir, output, list_only):
    ready, waiting = [], []
    for c in compositions:
        c.catalogue = catalogue
        missing = waiting_headers(c, catalogue, source_dir)
        if missing:
            waiting.append(f"{c.name} waits for {', '.join(missing)}")
    names_waiting = {line.split()[0] for line in waiting}
    # A parent waits for the subcompositions it holds.
    for c in compositions:
        if c.name in names_waiting:
            continue
        held = [cls.name for cls in c.classes.values() if cls.subcomposition is not None]
        if any(name in names_waiting for name in held):
            waiting.append(f"{c.name} waits for its subcompositions")
            names_waiting.add(c.name)
    ready = [c for c in compositions if c.name not in names_waiting]
    for line in waiting:
        print(line, file=sys.stderr)
    folder = os.path.join(output, "composition")
    sources = [os.path.join(folder, "KyrCompositions.h"), os.path.join(folder, "KyrPublishedPortClasses.cc")]
    sources += [os.path.join(folder, f"{c.name}.cc") for c in ready]
    if list_only:
        print(";".join(sources))
        return
    classes = {}
    for c in ready:
        for cls in c.classes.values():
            if cls.generated and any(node.cls is cls for node in c.nodes):
                classes.setdefault(cls.name, cls)
    classes = [classes[name] for name in sorted(classes)]
    write_if_changed(sources[0], header_text(ready, classes))
    write_if_changed(sources[1], classes_source(classes))
    for c in ready:
        write_if_changed(os.path.join(folder, f"{c.name}.cc"), composition_source(c))


# ------------------------------------------------------------------------------------------
# Command line


def main(argv):
    args = [arg for arg in argv[1:] if not arg.startswith("--")]
    options = {arg for arg in argv[1:] if arg.startswith("--")}
    if len(args) < 2 or options - {"--list", "--check"}:
        sys.exit(__doc__.split("\n\n")[1])
    output, paths = args[0], args[1:]
    try:
        catalogue, compositions = load(paths)
    except DescriptionError as error:
        sys.exit(str(error))
    if "--check" in options:
        return
    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    emit_all(catalogue, compositions, source_dir, output, "--list" in options)


if __name__ == "__main__":
    main(sys.argv)
