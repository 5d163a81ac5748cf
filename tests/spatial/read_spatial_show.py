# Reads a show file with Python's own plistlib and prints its coordinates, zones, zone
# actions and logic actions as JSON, so the tests see the records as an outside reader does.
import json
import plistlib
import sys
import uuid as uuids

with open(sys.argv[1], "rb") as f:
    archive = plistlib.load(f)
objects = archive["$objects"]


def at(uid):
    return objects[uid.data]


def class_name(record):
    return at(record["$class"])["$classname"]


def elements(record, key):
    return [uid.data for uid in at(record[key])["NS.objects"]]


def text(record, key):
    return at(record[key])


def uuid(record, key):
    return str(uuids.UUID(bytes=at(record[key])["NS.uuidbytes"])).upper()


def action(index):
    record = objects[index]
    return {"class": class_name(record), "command": text(record, "command"), "direction": record["direction"],
            "sendCount": record["sendCount"], "deskControl": record["deskControl"],
            "controlUniverse": record["controlUniverse"], "keys": sorted(k for k in record if k != "$class")}


def zone(index):
    record = objects[index]
    return {"class": class_name(record), "uid": index, "identifier": uuid(record, "identifier"),
            "label": text(record, "label"), "minX": record["minX"], "maxX": record["maxX"], "valid": record["valid"],
            "actions": [action(i) for i in elements(record, "actions")],
            "zones": [zone(i) for i in elements(record, "zones")]}


def coordinate(index):
    record = objects[index]
    return {"class": class_name(record), "uid": index, "label": text(record, "label"),
            "identifier": record["identifier"], "xSystem": record["xSystem"], "xRotFormat": record["xRotFormat"],
            "xMultiplier": record["xMultiplier"], "keys": len([k for k in record if k != "$class"]),
            "zone": zone(record["zone"].data)}


def reference(record, key):
    return None if record[key].data == 0 else record[key].data


root = at(archive["$top"]["root"])
rules = []
for index in elements(root, "logicActions"):
    record = objects[index]
    rules.append({"class": class_name(record), "label": text(record, "label"), "uid": index,
                  "leftCoordinate": reference(record, "leftCoordinate"), "rightZone": reference(record, "rightZone"),
                  "rightCoordinate": reference(record, "rightCoordinate"), "coordinateAxis": reference(record, "coordinateAxis"),
                  "equality": record["equality"], "permit": record["permit"], "state": record["state"]})
conversions = [objects[i] for i in elements(root, "conversions")]
print(json.dumps({
    "coordinates": [coordinate(i) for i in elements(root, "coordinates")],
    "logicActions": rules,
    "conversionLogicActions": [c["logicAction"].data for c in conversions],
}))
