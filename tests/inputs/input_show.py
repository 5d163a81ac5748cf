# Python's own plistlib on the input records of a show file.
#   input_show.py make FILE      writes a show holding every input-system kind, variables
#                                and every user-input-system kind, each key set to a value
#                                that is not its default
#   input_show.py compare A B    prints "same" when the input systems, their variables and
#                                the user input systems of A are in B with the same keys,
#                                kinds and values (B may have more systems after them),
#                                else what differs
import json
import plistlib
import sys
import uuid
from plistlib import UID


class Archive:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, value):
        self.objects.append(value)
        return UID(len(self.objects) - 1)

    def cls(self, chain):
        if chain[0] not in self.classes:
            self.classes[chain[0]] = self.add({"$classname": chain[0], "$classes": chain})
        return self.classes[chain[0]]

    def array(self, elements):
        # Numbers in a list are objects of their own, as the platform's archiver writes them.
        elements = [e if isinstance(e, UID) else self.add(e) for e in elements]
        return self.add({"$class": self.cls(["NSArray", "NSObject"]), "NS.objects": elements})

    def uuid(self, text):
        return self.add({"$class": self.cls(["NSUUID", "NSObject"]), "NS.uuidbytes": uuid.UUID(text).bytes})

    def record(self, chain, fields):
        body = {"$class": self.cls(chain)}
        for key, value in fields.items():
            body[key] = self.add(value) if isinstance(value, str) else value
        return self.add(body)

    def data(self, root):
        top = {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": root}, "$objects": self.objects}
        return plistlib.dumps(top, fmt=plistlib.FMT_BINARY, sort_keys=False)


def chain(name, base=None):
    return [name, base, "NSObject"] if base else [name, "NSObject"]


def system(a, kind, fields, type_, ports, interfaces, enabled, group):
    base = {"type": type_, "ports": a.array(ports), "port": ports[0], "interfaceIdentifiers": a.array(interfaces),
            "enabled": enabled, "multicastGroup": group}
    name = "Pelomar.InputSystem" + ("_" + kind if kind else "")
    return a.record(chain(name, "Pelomar.InputSystem" if kind else None), {**fields, **base})


def user(a, kind, fields, identifier, order, type_, label):
    base = {"uniqueIdentifier": a.uuid("4F0C1D2E-3A4B-4C5D-8E6F-7081920%05d" % identifier),
            "identifier": identifier, "label": label, "order": order, "type": type_}
    return a.record(chain("Pelomar.UserInputSystem_" + kind, "Pelomar.UserInputSystem"), {**fields, **base})


def point(a, x, y, z):
    return a.record(chain("_TtCV7Pelomar7Point3D11HelperClass"), {"x": x, "y": y, "z": z})


def make(path):
    a = Archive()
    variables = [
        a.record(chain("Pelomar.InputSystemVariable_SACN", "Pelomar.InputSystemVariable"),
                 {"address": 12, "universe": 3, "bit16": True, "uniqueIdentifier": a.uuid("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"),
                  "identifier": 7, "label": "Pan", "order": 2, "minValue": -10.5, "maxValue": 250.0}),
        a.record(chain("Pelomar.InputSystemVariable_SACN", "Pelomar.InputSystemVariable"),
                 {"address": 512, "universe": 1, "bit16": False, "uniqueIdentifier": a.uuid("1A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"),
                  "identifier": 8, "label": "Z\u00fcge", "order": 0, "minValue": 0.0, "maxValue": 1.0}),
    ]
    inputs = [
        system(a, "", {}, 1, [3011, 3111], [2, 3], True, "239.1.1.1"),
        system(a, "Foy", {"sourceIP": "10.0.0.9", "dataType": 7, "inputVariablesCount": 40}, 0, [35000], [1], False,
               "239.0.0.51"),
        system(a, "PRG", {"axisPropertiesCount": 3, "axisPositionIndex": 2}, 7, [55501], [0], True, ""),
        system(a, "OTP", {"systemNumbers": a.array([2, 5])}, 103, [0], [4], True, ""),
        system(a, "SACN", {"variables": a.array(variables)}, 102, [0], [0], True, ""),
        system(a, "PSN", {}, 5, [56566], [1, 2], True, "236.10.10.11"),
        system(a, "Mardeck", {}, 6, [6062], [0], False, "239.195.0.2"),
    ]
    users = [
        user(a, "Revolve", {"inputWorld": "W", "inputIdentifier": "12", "inputVariable": "Z Rot", "clockwise": False,
                            "offsetRotation": 90, "minInput": -1.5, "maxInput": 720.0,
                            "percentFromCentreIdentifier": 7, "objectOffsetIdentifier": 8, "outputDegrees": True,
                            "range": 1234.5, "oscIdentifier": 4}, 1001, 3, 5, "Turntable"),
        user(a, "FoyTrilaterate", {"inputIdentifier1": "11", "inputPosition1": point(a, 1.0, 2.0, 3.0),
                                   "inputIdentifier2": "12", "inputPosition2": point(a, -4.5, 0.0, 100.25),
                                   "inputIdentifier3": "13", "inputPosition3": point(a, 7.0, 8.0, -9.0)},
             1002, 1, 0, "Tri"),
        user(a, "DualPoint", {"inputWorld1": "A", "inputIdentifier1": "21", "inputVariable1": "X",
                              "inputWorld2": "B", "inputIdentifier2": "22", "inputVariable2": "Y",
                              "spacing": 2500.0, "invert": True}, 1003, 0, 3, "Wagon"),
        user(a, "Maths", {"inputWorld1": "w1", "inputIdentifier1": "31", "inputVariable1": "X",
                          "inputWorld2": "w2", "inputIdentifier2": "32", "inputVariable2": "Y",
                          "inputWorld3": "w3", "inputIdentifier3": "33", "inputVariable3": "Z",
                          "inputWorld4": "w4", "inputIdentifier4": "34", "inputVariable4": "X Rot",
                          "maths": "$a-$b*2"}, 1004, 2, 2, "Sum"),
    ]
    root = a.record(chain("Pelomar.Settings"), {
        "autoStart": False, "conversions": a.array([]), "userInputSystems": a.array(users),
        "coordinates": a.array([]), "inputSystems": a.array(inputs), "outputSystems": a.array([])})
    with open(path, "wb") as f:
        f.write(a.data(root))


def read(path):
    with open(path, "rb") as f:
        archive = plistlib.load(f)
    objects = archive["$objects"]

    def value(v):
        if isinstance(v, UID):
            target = objects[v.data]
            if isinstance(target, str):
                return ["text", target]
            if not isinstance(target, dict):
                return [type(target).__name__, target]
            if "NS.objects" in target:
                return ["list", [value(e) for e in target["NS.objects"]]]
            if "NS.uuidbytes" in target:
                return ["uuid", target["NS.uuidbytes"].hex()]
            return record(target)
        return [type(v).__name__, v]

    def record(body):
        return ["object", objects[body["$class"].data]["$classes"],
                {k: value(v) for k, v in body.items() if k != "$class"}]

    root = objects[archive["$top"]["root"].data]
    return {key: value(root[key])[1] for key in ("inputSystems", "userInputSystems")}


def compare(original, rewritten):
    a, b = read(original), read(rewritten)
    problems = []
    for key in a:
        if len(b[key]) < len(a[key]):
            problems.append("%s: %d records, %d after the rewrite" % (key, len(a[key]), len(b[key])))
            continue
        for i, (was, now) in enumerate(zip(a[key], b[key])):
            if was != now:
                problems.append("%s[%d]: %s became %s" % (key, i, json.dumps(was), json.dumps(now)))
    print("same" if not problems else "\n".join(problems))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        compare(sys.argv[2], sys.argv[3])
