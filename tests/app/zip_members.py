# Lists a zip archive with Python's own zipfile, so the tests see the archive as an outside
# reader does: each member's name, whether it is deflated, and its text.
import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    members = []
    for info in archive.infolist():
        members.append({
            "name": info.filename,
            "deflated": info.compress_type == zipfile.ZIP_DEFLATED,
            "encrypted": bool(info.flag_bits & 0x1),
            "text": archive.read(info).decode("latin-1"),
        })
with open(sys.argv[2], "w") as out:
    json.dump({"intact": bad is None, "members": members}, out)
