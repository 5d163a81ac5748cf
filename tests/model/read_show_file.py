# Reads a show file with Python's own plistlib and prints what it found as JSON, so the
# tests see the file as an outside reader does.
import json
import plistlib
import sys

with open(sys.argv[1], "rb") as f:
    archive = plistlib.load(f)
objects = archive["$objects"]


def at(uid):
    return objects[uid.data]


def class_chain(record):
    return at(record["$class"])["$classes"]


def elements(record, key):
    return [at(uid) for uid in at(record[key])["NS.objects"]]


def calibration_points(conversion):
    return [[class_chain(point)[0], {key: value for key, value in point.items() if key != "$class"}]
            for point in elements(conversion, "calibrationPoints")]


root = at(archive["$top"]["root"])
group = at(root["rootGroup"])
console = at(root["console"])
print(json.dumps({
    "archiver": archive["$archiver"],
    "version": archive["$version"],
    "null": objects[0],
    "rootClasses": class_chain(root),
    "rootKeys": [key for key in root if key != "$class"],
    "autoStart": root["autoStart"],
    "conversions": len(elements(root, "conversions")),
    "rootGroup": [class_chain(group)[0], at(group["label"]), len(at(group["children"])["NS.objects"])],
    "inputSystems": [[class_chain(system)[0], system["type"]] for system in elements(root, "inputSystems")],
    "outputSystems": [[class_chain(system), system["type"], system["port"]] for system in elements(root, "outputSystems")],
    "console": [class_chain(console)[0], at(console["hostname"]), console["sneakTime"]],
    "calibrationPoints": [calibration_points(conversion) for conversion in elements(root, "conversions")],
}))
