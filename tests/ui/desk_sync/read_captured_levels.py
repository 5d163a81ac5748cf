# Reads a show file with Python's own plistlib and prints, per conversion by label, its
# numeric keys and its map points' outputs as JSON, so the test sees what desk sync stored
# as an outside reader of the working copy does.
import json
import plistlib
import sys

with open(sys.argv[1], "rb") as f:
    archive = plistlib.load(f)
objects = archive["$objects"]


def at(uid):
    return objects[uid.data]


def elements(record, key):
    return [at(uid) for uid in at(record[key])["NS.objects"]]


root = at(archive["$top"]["root"])
found = {}
for conversion in elements(root, "conversions"):
    numbers = {key: value for key, value in conversion.items()
               if isinstance(value, (int, float)) and not isinstance(value, bool)}
    numbers["mapPointOutputs"] = [point["output"] for point in elements(conversion, "mapPoints")]
    found[at(conversion["label"])] = numbers
print(json.dumps(found))
