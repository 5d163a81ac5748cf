# Prints a binary property list read by Python's own plistlib as JSON, UIDs as
# {"UID": n} and data as {"data": "hex"}, for the tests to compare.
import json
import plistlib
import sys


def plain(value):
    if isinstance(value, plistlib.UID):
        return {"UID": value.data}
    if isinstance(value, bytes):
        return {"data": value.hex()}
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, list):
        return [plain(item) for item in value]
    return value


with open(sys.argv[1], "rb") as f:
    archive = plistlib.load(f)
json.dump(plain(archive), sys.stdout)
