# Reads the conversion tree of a show file with Python's own plistlib and prints it as JSON:
# the groups and conversions from the root group down, and every conversion of the list.
import json
import plistlib
import sys
import uuid

with open(sys.argv[1], "rb") as f:
    archive = plistlib.load(f)
objects = archive["$objects"]


def at(uid):
    return objects[uid.data]


def identifier(record, key="identifier"):
    return str(uuid.UUID(bytes=bytes(at(record[key])["NS.uuidbytes"]))).upper()


def elements(record, key):
    return [at(uid) for uid in at(record[key])["NS.objects"]]


root = at(archive["$top"]["root"])
groups = {identifier(group): group for group in elements(root, "conversionGroups")}
conversions = elements(root, "conversions")
by_identifier = {identifier(conversion): conversion for conversion in conversions}


def tree(group):
    children = []
    for child in at(group["children"])["NS.objects"]:
        name = str(uuid.UUID(bytes=bytes(at(child)["NS.uuidbytes"]))).upper()
        if name in groups:
            children.append({"group": at(groups[name]["label"]), "children": tree(groups[name])})
        elif name in by_identifier:
            children.append({"conversion": name})
    return children


def shadow_link(conversion):
    if "conversion3D" not in conversion or conversion["conversion3D"].data == 0:
        return None
    aiming = at(conversion["conversion3D"])
    return identifier(aiming, "shadowConversionIdentifier") if "shadowConversionIdentifier" in aiming else None


def linked(conversion, key):
    if key not in conversion or conversion[key].data == 0:
        return None
    return identifier(at(conversion[key]))


print(json.dumps({
    "tree": tree(at(root["rootGroup"])),
    "conversions": [{"identifier": identifier(c), "shadow": c["shadow"], "universe": c["universe"],
                     "address": c["address"], "shadowLink": shadow_link(c), "channel": linked(c, "channel"),
                     "parameter": linked(c, "parameter")} for c in conversions],
}))
