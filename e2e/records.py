"""The records of an XML document (the root's direct children) as digests of their exact bytes,
read with expat, for comparing an input with the parts that were cut from it."""

import hashlib
import xml.parsers.expat


def record_digests(data, encoding=None):
    """Digests of the root's children of data, in order; encoding overrides the declaration."""
    parser = xml.parsers.expat.ParserCreate(encoding)
    depth = 0
    start = 0
    digests = []

    def on_start(name, attrs):
        nonlocal depth, start
        depth += 1
        if depth == 2:
            start = parser.CurrentByteIndex

    def on_end(name):
        nonlocal depth
        if depth == 2:
            at = parser.CurrentByteIndex
            # An empty-element tag ends where it began; an end tag runs to its ">".
            end = data.index(b">", at) + 1
            digests.append(hashlib.sha1(data[start:end]).digest())
        depth -= 1

    parser.StartElementHandler = on_start
    parser.EndElementHandler = on_end
    parser.Parse(data, True)
    return digests
