# Reads a show file with Python's own plistlib and prints how many conversions, map points,
# calibration points and 3D settings it holds, as an outside reader sees them.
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
conversions = elements(root, "conversions")
maps = sum(len(elements(c, "mapPoints")) for c in conversions if "mapPoints" in c)
calibration = sum(len(elements(c, "calibrationPoints")) for c in conversions if "calibrationPoints" in c)
aiming = sum(1 for c in conversions if "conversion3D" in c and c["conversion3D"].data != 0)
print(len(conversions), maps, calibration, aiming)
