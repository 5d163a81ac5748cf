# Reads a keyed archive whose root is one conversion with Python's own plistlib and prints
# its keys as JSON: {key: [kind, value]}, the conversion3D record nested the same way.
import json
import plistlib
import sys
import uuid

with open(sys.argv[1], "rb") as f:
    archive = plistlib.load(f)
objects = archive["$objects"]


def describe(value):
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, int):
        return ["integer", value]
    if isinstance(value, float):
        return ["real", value]
    if not isinstance(value, plistlib.UID):
        return [type(value).__name__, None]
    item = objects[value.data]
    if item == "$null":
        return ["null", None]
    if isinstance(item, str):
        return ["text", item]
    name = objects[item["$class"].data]["$classname"]
    if name == "NSUUID":
        return ["uuid", str(uuid.UUID(bytes=bytes(item["NS.uuidbytes"]))).upper()]
    if name in ("NSArray", "NSMutableArray"):
        return ["list", [objects[objects[e.data]["$class"].data]["$classname"] for e in item["NS.objects"]]]
    return ["object", name, record(item)]


def record(item):
    return {key: describe(value) for key, value in item.items() if key != "$class"}


root = objects[archive["$top"]["root"].data]
print(json.dumps({"class": objects[root["$class"].data]["$classes"], "keys": record(root)}))
