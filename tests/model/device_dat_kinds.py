"""Describes a keyed archive as Python's plistlib reads it, for the Device.dat check.

Usage: device_dat_kinds.py ARCHIVE OUTPUT.json
Writes the root object as nested {"kind": ...} records, resolving every UID reference.
"""
import json
import plistlib
import sys
import uuid


def main():
    with open(sys.argv[1], "rb") as f:
        archive = plistlib.load(f)
    objects = archive["$objects"]

    def deref(value):
        return objects[value.data] if isinstance(value, plistlib.UID) else value

    def describe(value):
        is_reference = isinstance(value, plistlib.UID)
        item = deref(value)
        if is_reference and item == "$null":
            return {"kind": "null"}
        if isinstance(item, bool):
            return {"kind": "bool", "value": item}
        if isinstance(item, int):
            return {"kind": "integer", "value": item}
        if isinstance(item, float):
            return {"kind": "real", "value": item}
        if isinstance(item, str):
            return {"kind": "text" if is_reference else "inline text", "value": item}
        if isinstance(item, dict):
            cls = deref(item["$class"])
            name = cls["$classname"]
            if name == "NSUUID":
                return {"kind": "uuid", "value": str(uuid.UUID(bytes=bytes(item["NS.uuidbytes"]))).upper()}
            if name in ("NSArray", "NSMutableArray"):
                return {"kind": "list", "items": [describe(o) for o in item["NS.objects"]]}
            if name in ("NSDictionary", "NSMutableDictionary"):
                keys = [deref(k) for k in item["NS.keys"]]
                return {"kind": "map", "entries": {k: describe(o) for k, o in zip(keys, item["NS.objects"])}}
            return {
                "kind": "object",
                "class": name,
                "classes": cls["$classes"],
                "keys": {k: describe(v) for k, v in item.items() if k != "$class"},
            }
        return {"kind": type(item).__name__}

    result = {
        "archiver": archive["$archiver"],
        "version": archive["$version"],
        "root": describe(archive["$top"]["root"]),
    }
    with open(sys.argv[2], "w") as f:
        json.dump(result, f)


main()
