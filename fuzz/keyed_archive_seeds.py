# Writes the seeds of keyed_archive_fuzz into corpus/keyed_archive_fuzz/: good archives in
# the layouts other writers use, and damaged ones, each damage in a file of its own.
# Run from this folder: python3 keyed_archive_seeds.py. good-our-writer.archive is not made
# here: it is a Probe with every key, as our own archiver writes it. Nor are the three laid
# out by tests/app/archive/ArchiveTableTest.cpp: bad-shared-record-and-list.archive (one
# record and one list referred to 100,000 times), bad-nested-list-in-record.archive (a list
# nested 100,000 deep) and bad-text-past-the-objects.archive.
import os
import plistlib
import struct
from plistlib import UID

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "keyed_archive_fuzz")


def archive(objects, root=UID(1), archiver="NSKeyedArchiver"):
    top = {"$version": 100000, "$archiver": archiver, "$top": {"root": root}, "$objects": objects}
    return plistlib.dumps(top, fmt=plistlib.FMT_BINARY, sort_keys=False)


def probe_class(name="Fuzz.Probe"):
    return {"$classname": name, "$classes": [name, "NSObject"]}


def every_key():
    return [
        "$null",
        {"$class": UID(2), "b": True, "i": -5, "d": 0.5, "f": 1.25, "s": UID(3), "data": UID(4), "u": UID(5),
         "o": UID(7), "os": UID(8), "ss": UID(10), "us": UID(11), "is": UID(12), "ds": UID(15), "v": UID(18)},
        probe_class(),
        "Zo\u00eb \U0001F3AD",
        b"\x00\x01\x02",
        {"$class": UID(6), "NS.uuidbytes": bytes(range(16))},
        {"$classname": "NSUUID", "$classes": ["NSUUID", "NSObject"]},
        {"$class": UID(2), "s": UID(3), "i": 1},
        {"$class": UID(9), "NS.objects": [UID(7), UID(7), UID(0)]},
        {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]},
        {"$class": UID(9), "NS.objects": [UID(3), UID(21)]},
        {"$class": UID(9), "NS.objects": [UID(5)]},
        {"$class": UID(9), "NS.objects": [UID(13), UID(14)]},
        -9223372036854775808,
        9223372036854775807,
        {"$class": UID(9), "NS.objects": [UID(16), UID(17)]},
        1.5,
        7,
        {"$class": UID(19), "NS.keys": [UID(3), UID(22)], "NS.objects": [UID(20), UID(7)]},
        {"$classname": "NSMutableDictionary", "$classes": ["NSMutableDictionary", "NSDictionary", "NSObject"]},
        {"$class": UID(9), "NS.objects": [UID(16), UID(0), UID(23), UID(25)]},
        {"$class": UID(24), "NS.string": "mutable"},
        "key",
        {"$class": UID(26), "NS.data": b"\xff"},
        {"$classname": "NSMutableString", "$classes": ["NSMutableString", "NSString", "NSObject"]},
        False,
        {"$classname": "NSData", "$classes": ["NSData", "NSObject"]},
    ]


def patched(data, offset, value):
    data = bytearray(data)
    data[offset] = value
    return bytes(data)


def trailer(data):
    offset_size, ref_size, count, root, table = struct.unpack(">BBQQQ", data[-26:])
    return offset_size, ref_size, count, root, table


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    good = archive(every_key())
    seeds["good-every-key.archive"] = good
    renamed = every_key()
    renamed[2] = probe_class("Fuzz.OldProbe")
    seeds["good-renamed-class.archive"] = archive(renamed)
    absent = ["$null", {"$class": UID(2), "o": UID(3), "os": UID(4)}, probe_class(),
              {"$class": UID(5)}, {"$class": UID(6), "NS.objects": [UID(3), UID(1)]}, probe_class("Fuzz.Absent"),
              {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}]
    absent[4]["NS.objects"] = [UID(3)]
    seeds["good-absent-objects.archive"] = archive(absent)
    seeds["good-plain-property-list.bplist"] = plistlib.dumps(
        {"a": -1, "b": [True, 1.5], "c": UID(3), "s": "\u00e9", "d": b"", "n": {}}, fmt=plistlib.FMT_BINARY)

    seeds["bad-not-a-property-list"] = b"<?xml version=\"1.0\"?><plist/>"
    seeds["bad-truncated.archive"] = good[: len(good) // 2]
    seeds["bad-truncated-trailer.archive"] = good[:-5]
    seeds["bad-other-archiver.archive"] = archive(every_key(), archiver="NSArchiver")
    seeds["bad-first-object-not-null.archive"] = archive(["null"] + every_key()[1:])
    seeds["bad-root-out-of-range.archive"] = archive(every_key(), root=UID(999))
    out_of_range = every_key()
    out_of_range[1]["o"] = UID(999)
    seeds["bad-uid-out-of-range.archive"] = archive(out_of_range)
    class_out_of_range = every_key()
    class_out_of_range[7]["$class"] = UID(999)
    seeds["bad-class-uid-out-of-range.archive"] = archive(class_out_of_range)
    cycle = every_key()
    cycle[7]["o"] = UID(1)
    seeds["bad-object-cycle.archive"] = archive(cycle)
    value_cycle = every_key()
    value_cycle[20]["NS.objects"].append(UID(18))
    seeds["bad-value-cycle.archive"] = archive(value_cycle)
    wrong = every_key()
    wrong[1].update({"s": 5, "i": UID(3), "u": UID(4), "o": UID(3), "ss": UID(12)})
    seeds["bad-wrong-kinds.archive"] = archive(wrong)
    wrong_uuid = every_key()
    wrong_uuid[5]["NS.uuidbytes"] = b"\x01" * 15
    seeds["bad-uuid-length.archive"] = archive(wrong_uuid)
    unknown = every_key()
    unknown[2] = probe_class("Fuzz.Unknown")
    seeds["bad-unknown-class.archive"] = archive(unknown)
    mismatch = every_key()
    mismatch[18]["NS.keys"] = [UID(3)]
    seeds["bad-dictionary-lengths.archive"] = archive(mismatch)
    refused = every_key()
    refused[1]["required"] = -1
    seeds["bad-refused-value.archive"] = archive(refused)

    deep = ["$null"]
    for i in range(200):
        deep.append({"$class": UID(201), "o": UID(i + 2)} if i < 199 else {"$class": UID(201)})
    deep.append(probe_class())
    seeds["bad-deep-objects.archive"] = archive(deep)
    doubling = ["$null", {"$class": UID(2), "v": UID(3)}, probe_class(),
                {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}]
    doubling[1]["v"] = UID(4)
    for i in range(40):
        doubling.append({"$class": UID(3), "NS.objects": [UID(5 + i), UID(5 + i)]})
    doubling.append(1)
    seeds["bad-doubling-values.archive"] = archive(doubling)

    # Damage below the archive layer, in a small plain property list.
    small = plistlib.dumps([[1, "a"], {"k": True}], fmt=plistlib.FMT_BINARY)
    offset_size, ref_size, count, root, table = trailer(small)
    seeds["bad-offset-past-table.bplist"] = patched(small, table + 1, 0xF0)
    seeds["bad-offset-table-offset.bplist"] = small[:-1] + bytes([0xFF])
    seeds["bad-object-count.bplist"] = small[:-26] + struct.pack(">BBQQQ", offset_size, ref_size, 1 << 60, root, table)
    seeds["bad-offset-size.bplist"] = small[:-26] + struct.pack(">BBQQQ", 3, ref_size, count, root, table)
    first_array = small[table + 1]
    seeds["bad-reference-cycle.bplist"] = patched(small, first_array + 1, 1)
    seeds["bad-reference-out-of-range.bplist"] = patched(small, first_array + 1, 0x7F)
    seeds["bad-huge-count.bplist"] = (b"bplist00" + bytes([0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x01]) +
                                      bytes([0x08]) + bytes(6) + struct.pack(">BBQQQ", 1, 1, 1, 0, 19))
    seeds["bad-date-marker.bplist"] = (b"bplist00" + bytes([0x33]) + bytes(8) + bytes([0x08]) + bytes(6) +
                                       struct.pack(">BBQQQ", 1, 1, 1, 0, 17))
    seeds["bad-wide-integer.bplist"] = (b"bplist00" + bytes([0x14]) + bytes([0, 0, 0, 0, 0, 0, 0, 1]) + bytes(8) +
                                        bytes([0x08]) + bytes(6) + struct.pack(">BBQQQ", 1, 1, 1, 0, 25))
    seeds["bad-utf16-surrogates.bplist"] = (b"bplist00" + bytes([0x64, 0xD8, 0x3D, 0x00, 0x00, 0xDC, 0x00,
                                                                 0x00, 0x41]) + bytes([0x08]) + bytes(6) +
                                            struct.pack(">BBQQQ", 1, 1, 1, 0, 17))
    chain = [bytes([0xA2, i + 1, i + 1]) for i in range(60)] + [bytes([0x10, 0x07])]
    body = b"".join(chain)
    offsets = []
    position = 8
    for item in chain:
        offsets.append(position)
        position += len(item)
    table_bytes = b"".join(struct.pack(">H", o) for o in offsets)
    seeds["bad-doubling-references.bplist"] = (b"bplist00" + body + table_bytes + bytes(6) +
                                               struct.pack(">BBQQQ", 2, 1, len(chain), 0, 8 + len(body)))

    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
