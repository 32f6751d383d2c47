#!/usr/bin/env python3
"""Keyed archives written and read with plistlib, independently of the C++ code.

An object graph travels as JSON on standard input or output:
  null                                     the archive's nil
  {"string": "text"}                       a string
  {"data": "00ff"}                         data, in hex
  {"class": "NSMutableArray", "array": [...]}
  {"class": "SomeClass", "object": {"key": graph, ...}}

  keyed_archive.py write-graph OUT   archive the graph read from stdin to OUT
  keyed_archive.py read-graph IN     check IN's shape and print its graph
  keyed_archive.py write-raw OUT     write any property list read from stdin,
                                     with {"$uid": n} for UIDs and
                                     {"$data": "hex"} for data
Shape faults end with status 1 and a message on stderr.
"""

import json
import plistlib
import sys

ARCHIVER = "NSKeyedArchiver"
VERSION = 100000
ARRAY_CLASSES = ("NSMutableArray", "NSArray")


class ShapeError(Exception):
    pass


def class_chain(name):
    if name == "NSMutableArray":
        return ["NSMutableArray", "NSArray", "NSObject"]
    return [name, "NSObject"]


class Archiver:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, graph):
        if graph is None:
            return plistlib.UID(0)
        if "string" in graph:
            return self.append(graph["string"])
        if "data" in graph:
            return self.append(bytes.fromhex(graph["data"]))
        index = len(self.objects)
        self.objects.append(None)
        if "array" in graph:
            entry = {"NS.objects": [self.add(item) for item in graph["array"]]}
        else:
            entry = {key: self.add(value) for key, value in graph["object"].items()}
        entry["$class"] = self.class_uid(graph["class"])
        self.objects[index] = entry
        return plistlib.UID(index)

    def append(self, value):
        self.objects.append(value)
        return plistlib.UID(len(self.objects) - 1)

    def class_uid(self, name):
        if name not in self.classes:
            self.classes[name] = self.append({"$classname": name, "$classes": class_chain(name)})
        return self.classes[name]


def write_graph(graph, path):
    archiver = Archiver()
    root = archiver.add(graph)
    top = {"$version": VERSION, "$archiver": ARCHIVER, "$top": {"root": root},
           "$objects": archiver.objects}
    with open(path, "wb") as out:
        plistlib.dump(top, out, fmt=plistlib.FMT_BINARY)


def expect(condition, message):
    if not condition:
        raise ShapeError(message)


def check_uid(value, objects, what):
    expect(isinstance(value, plistlib.UID), f"{what} is not a UID: {value!r}")
    expect(0 <= value.data < len(objects), f"{what} is out of range: {value.data}")
    return value.data


class Unarchiver:
    def __init__(self, objects):
        self.objects = objects
        self.in_progress = set()

    def read(self, uid, what):
        index = check_uid(uid, self.objects, what)
        if index == 0:
            return None
        expect(index not in self.in_progress, f"cycle at {index}")
        self.in_progress.add(index)
        try:
            return self.read_entry(self.objects[index], index)
        finally:
            self.in_progress.discard(index)

    def read_entry(self, entry, index):
        if isinstance(entry, str):
            return {"string": entry}
        if isinstance(entry, bytes):
            return {"data": entry.hex()}
        expect(isinstance(entry, dict), f"entry {index} is a {type(entry).__name__}")
        name = self.read_class(entry, index)
        if name in ARRAY_CLASSES:
            expect(set(entry) == {"$class", "NS.objects"}, f"array {index} has keys {sorted(entry)}")
            items = entry["NS.objects"]
            expect(isinstance(items, list), f"array {index} has no list")
            return {"class": name,
                    "array": [self.read(item, f"item of {index}") for item in items]}
        keys = {key: self.read(value, f"key {key} of {index}")
                for key, value in entry.items() if key != "$class"}
        return {"class": name, "object": keys}

    def read_class(self, entry, index):
        class_index = check_uid(entry.get("$class"), self.objects, f"$class of {index}")
        description = self.objects[class_index]
        expect(isinstance(description, dict) and set(description) == {"$classname", "$classes"},
               f"class {class_index} is not a class description: {description!r}")
        name = description["$classname"]
        chain = description["$classes"]
        expect(isinstance(name, str) and isinstance(chain, list) and chain[:1] == [name]
               and chain[-1] == "NSObject", f"class {class_index} has the chain {chain!r}")
        return name


def read_graph(path):
    with open(path, "rb") as source:
        raw = source.read()
    expect(raw.startswith(b"bplist00"), "not a binary property list")
    top = plistlib.loads(raw)
    expect(isinstance(top, dict) and set(top) == {"$version", "$archiver", "$top", "$objects"},
           f"top keys {sorted(top) if isinstance(top, dict) else top!r}")
    expect(top["$archiver"] == ARCHIVER, f"$archiver {top['$archiver']!r}")
    expect(top["$version"] == VERSION, f"$version {top['$version']!r}")
    objects = top["$objects"]
    expect(isinstance(objects, list) and objects[:1] == ["$null"], "$objects[0] is not $null")
    expect(isinstance(top["$top"], dict) and set(top["$top"]) == {"root"}, "$top is not {root}")
    return Unarchiver(objects).read(top["$top"]["root"], "root")


def from_raw_json(value):
    if isinstance(value, dict):
        if set(value) == {"$uid"}:
            return plistlib.UID(value["$uid"])
        if set(value) == {"$data"}:
            return bytes.fromhex(value["$data"])
        return {key: from_raw_json(item) for key, item in value.items()}
    if isinstance(value, list):
        return [from_raw_json(item) for item in value]
    return value


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    command, path = argv[1], argv[2]
    try:
        if command == "write-graph":
            write_graph(json.load(sys.stdin), path)
        elif command == "read-graph":
            print(json.dumps(read_graph(path), sort_keys=True, separators=(",", ":"),
                             ensure_ascii=False))
        elif command == "write-raw":
            with open(path, "wb") as out:
                plistlib.dump(from_raw_json(json.load(sys.stdin)), out, fmt=plistlib.FMT_BINARY)
        else:
            sys.stderr.write(__doc__)
            return 2
    except (ShapeError, plistlib.InvalidFileException, KeyError, ValueError) as fault:
        sys.stderr.write(f"{command}: {fault}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
