#!/usr/bin/env bash
# Makes the seed corpus of fuzz/corpus/ with other ZIP tools (7zz, bsdtar, zip, Python).
# Kept for reference; the corpus is committed as made.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
cd "$src"
mkdir -p sub
seq 1 300 > text.txt
printf 'x' > sub/x.txt
: > empty.txt
head -c 700 /dev/zero | tr '\0' 'a' > same.txt
rm -f "$out"/*.zip
zip -q -r "$out/zip.zip" .
zip -q -r - . | cat > "$out/zip-pipe.zip"
zip -q -0 -r "$out/zip-stored.zip" .
zip -q -r -z "$out/zip-comment.zip" . <<< "an archive comment"
7zz a -tzip "$out/7zz.zip" . > /dev/null
7zz a -tzip -ppw -mem=AES256 "$out/7zz-aes.zip" text.txt > /dev/null
bsdtar --format zip -cf "$out/bsdtar.zip" .
bsdtar --format zip -cf - . | cat > "$out/bsdtar-pipe.zip"
python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("streamed.txt", "w") as f: f.write(b"streamed " * 40)
    z.writestr("dir/\u00fcml\u00e4ut.txt", "grüße")
' | cat > "$out/python-pipe.zip"
{ printf 'STUB'; cat "$out/zip.zip"; } > "$out/prefixed.zip"
printf 'PK\005\006\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' > "$out/empty.zip"
# Odd bytes near the end record: a fake empty end record in the comment, a ZIP64
# locator signature ending the last entry's comment, and other bytes after the end.
python3 -c '
import sys, zipfile
def make(path, comment=b"", last=b"", tail=b""):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("one.txt", "first entry\n" * 20)
        i = zipfile.ZipInfo("two.txt")
        i.compress_type, i.comment = zipfile.ZIP_DEFLATED, last
        z.writestr(i, "second entry\n" * 20)
        z.comment = comment
    with open(path, "ab") as f: f.write(tail)
make(sys.argv[1] + "/fake-end-in-comment.zip", comment=b"note: PK\x05\x06" + bytes(18))
make(sys.argv[1] + "/locator-in-entry-comment.zip", last=b"PK\x06\x07" + bytes(12) + b"\x01\0\0\0")
make(sys.argv[1] + "/trailing-junk.zip", comment=b"a comment", tail=b"trailing junk")
' "$out"
# ZIP64 fields where nothing needed them: Python's force_zip64, to a file (local ZIP64
# fields) and to a pipe (data descriptors with 8-byte sizes).
for mode in file pipe; do
  python3 -c '
import sys, zipfile
out = sys.stdout.buffer if sys.argv[1] == "pipe" else open(sys.argv[2], "wb")
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in (("one.txt", b"first\n" * 30), ("two.txt", b"second\n")):
        with z.open(name, "w", force_zip64=True) as f: f.write(text)
' "$mode" "$out/zip64-$mode.zip" | { [ "$mode" = pipe ] && cat > "$out/zip64-$mode.zip" || cat; }
done
