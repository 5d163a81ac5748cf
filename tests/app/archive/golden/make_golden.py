# Writes python-sample.archive: a keyed archive as another writer (Python's plistlib) lays
# it out, with the record forms the platform's archiver also uses (NSMutableArray,
# NSMutableString with "NS.string", NSData with "NS.data", NSUUID, a UTF-16 string, a
# negative integer, one object referenced twice). Run: python3 make_golden.py
import plistlib
from plistlib import UID

objects = [
    "$null",
    {"$class": UID(2), "name": UID(3), "count": -7, "ratio": 0.25, "flag": True, "child": UID(4),
     "tags": UID(6), "id": UID(8), "blob": UID(10), "title": UID(11), "children": UID(13), "blob2": UID(15)},
    {"$classname": "Test.Sample", "$classes": ["Test.Sample", "NSObject"]},
    "Zo\u00eb",
    {"$class": UID(2), "name": UID(5), "count": 1},
    "child",
    {"$class": UID(7), "NS.objects": [UID(3), UID(5)]},
    {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]},
    {"$class": UID(9), "NS.uuidbytes": bytes(range(16))},
    {"$classname": "NSUUID", "$classes": ["NSUUID", "NSObject"]},
    b"\x00\x01\x02",
    {"$class": UID(12), "NS.string": "mutable"},
    {"$classname": "NSMutableString", "$classes": ["NSMutableString", "NSString", "NSObject"]},
    {"$class": UID(14), "NS.objects": [UID(4), UID(4)]},
    {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]},
    {"$class": UID(16), "NS.data": b"\xff"},
    {"$classname": "NSData", "$classes": ["NSData", "NSObject"]},
]
top = {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": UID(1)}, "$objects": objects}
with open("python-sample.archive", "wb") as f:
    f.write(plistlib.dumps(top, fmt=plistlib.FMT_BINARY, sort_keys=False))
