"""An Arrow C stream made by hand with ctypes, as a producer that is neither
pyarrow nor the engine would make it: text columns, one stream capsule.

HandmadeTable(names, batches) exports batches of Utf8 columns; a batch is a
list of columns, a column a list of str (None for null; bytes stand as
they are, UTF-8 or not). Knobs make it
misbehave the ways a careless producer does:
  - offsets: a dict {(batch, column): [int, ...]} replacing those offsets;
  - fail_at: the batch at which get_next fails, with `error` as its text.
Every release callback runs at most once; `released` counts them.
"""
import ctypes
from ctypes import POINTER, CFUNCTYPE, c_char_p, c_int, c_int64, c_void_p


class ArrowSchema(ctypes.Structure):
    pass


class ArrowArray(ctypes.Structure):
    pass


class ArrowArrayStream(ctypes.Structure):
    pass


SCHEMA_RELEASE = CFUNCTYPE(None, POINTER(ArrowSchema))
ARRAY_RELEASE = CFUNCTYPE(None, POINTER(ArrowArray))
GET_SCHEMA = CFUNCTYPE(c_int, POINTER(ArrowArrayStream), POINTER(ArrowSchema))
GET_NEXT = CFUNCTYPE(c_int, POINTER(ArrowArrayStream), POINTER(ArrowArray))
# A callback cannot hand out a Python-owned char*: it returns the address
# of a buffer the table keeps.
GET_LAST_ERROR = CFUNCTYPE(c_void_p, POINTER(ArrowArrayStream))
STREAM_RELEASE = CFUNCTYPE(None, POINTER(ArrowArrayStream))

ArrowSchema._fields_ = [
    ("format", c_char_p), ("name", c_char_p), ("metadata", c_char_p), ("flags", c_int64),
    ("n_children", c_int64), ("children", POINTER(POINTER(ArrowSchema))),
    ("dictionary", POINTER(ArrowSchema)), ("release", SCHEMA_RELEASE), ("private_data", c_void_p)]
ArrowArray._fields_ = [
    ("length", c_int64), ("null_count", c_int64), ("offset", c_int64), ("n_buffers", c_int64),
    ("n_children", c_int64), ("buffers", POINTER(c_void_p)), ("children", POINTER(POINTER(ArrowArray))),
    ("dictionary", POINTER(ArrowArray)), ("release", ARRAY_RELEASE), ("private_data", c_void_p)]
ArrowArrayStream._fields_ = [
    ("get_schema", GET_SCHEMA), ("get_next", GET_NEXT), ("get_last_error", GET_LAST_ERROR),
    ("release", STREAM_RELEASE), ("private_data", c_void_p)]

_STREAM_CAPSULE = b"arrow_array_stream"
_STRUCT_FORMAT = b"+s"
_TEXT_FORMAT = b"u"

_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = ctypes.py_object
_capsule_new.argtypes = [c_void_p, c_char_p, c_void_p]


class HandmadeTable:
    def __init__(self, names, batches, offsets=None, fail_at=None, error=b""):
        self.names = names
        self.batches = batches
        self.offsets = offsets or {}
        self.fail_at = fail_at
        self._error = ctypes.create_string_buffer(error) if error else None
        self.released = 0
        self._keep = []  # everything the C structures point into
        self._schema_release = SCHEMA_RELEASE(self._release_schema)
        self._array_release = ARRAY_RELEASE(self._release_array)

    def _hold(self, obj):
        self._keep.append(obj)
        return obj

    def _release_schema(self, schema):
        schema.contents.release = SCHEMA_RELEASE()
        self.released += 1

    def _release_array(self, array):
        array.contents.release = ARRAY_RELEASE()
        self.released += 1

    def _fill_schema(self, out):
        children = self._hold((ArrowSchema * len(self.names))())
        pointers = self._hold((POINTER(ArrowSchema) * len(self.names))())
        for i, name in enumerate(self.names):
            # Children are released with their parent: theirs do nothing.
            children[i] = ArrowSchema(_TEXT_FORMAT, self._hold(name.encode()), None, 2, 0, None, None,
                                      self._hold(SCHEMA_RELEASE(lambda s: None)), None)
            pointers[i] = ctypes.pointer(children[i])
        out.contents.format = _STRUCT_FORMAT
        out.contents.name = None
        out.contents.metadata = None
        out.contents.flags = 0
        out.contents.n_children = len(self.names)
        out.contents.children = pointers
        out.contents.dictionary = None
        out.contents.release = self._schema_release
        out.contents.private_data = None

    def _column(self, index, column, values):
        values = [v.encode() if isinstance(v, str) else v for v in values]
        data = b"".join(v for v in values if v is not None)
        offsets = [0]
        for v in values:
            offsets.append(offsets[-1] + (len(v) if v is not None else 0))
        offsets = self.offsets.get((index, column), offsets)
        nulls = sum(v is None for v in values)
        bitmap = bytearray((len(values) + 7) // 8)
        for i, v in enumerate(values):
            if v is not None:
                bitmap[i // 8] |= 1 << (i % 8)
        buffers = self._hold((c_void_p * 3)())
        buffers[0] = ctypes.addressof(self._hold(ctypes.create_string_buffer(bytes(bitmap), len(bitmap) or 1)))
        buffers[1] = ctypes.addressof(self._hold((ctypes.c_int32 * len(offsets))(*offsets)))
        buffers[2] = ctypes.addressof(self._hold(ctypes.create_string_buffer(data, len(data) or 1)))
        return ArrowArray(len(values), nulls, 0, 3, 0, buffers, None, None,
                          self._hold(ARRAY_RELEASE(lambda a: None)), None)

    def _fill_batch(self, index, out):
        batch = self.batches[index]
        rows = len(batch[0]) if batch else 0
        children = self._hold((ArrowArray * len(batch))())
        pointers = self._hold((POINTER(ArrowArray) * len(batch))())
        for c, values in enumerate(batch):
            children[c] = self._column(index, c, values)
            pointers[c] = ctypes.pointer(children[c])
        buffers = self._hold((c_void_p * 1)())
        out.contents.length = rows
        out.contents.null_count = 0
        out.contents.offset = 0
        out.contents.n_buffers = 1
        out.contents.n_children = len(batch)
        out.contents.buffers = buffers
        out.contents.children = pointers
        out.contents.dictionary = None
        out.contents.release = self._array_release
        out.contents.private_data = None

    def __arrow_c_stream__(self, requested_schema=None):
        state = {"next": 0}

        def get_schema(stream, out):
            self._fill_schema(out)
            return 0

        def get_next(stream, out):
            i = state["next"]
            if i == self.fail_at:
                return 5  # EIO
            if i >= len(self.batches):
                out.contents.release = ARRAY_RELEASE()
                return 0
            self._fill_batch(i, out)
            state["next"] = i + 1
            return 0

        def get_last_error(stream):
            return ctypes.addressof(self._error) if self._error else None

        def release(stream):
            stream.contents.release = STREAM_RELEASE()
            self.released += 1

        stream = self._hold(ArrowArrayStream(
            self._hold(GET_SCHEMA(get_schema)), self._hold(GET_NEXT(get_next)),
            self._hold(GET_LAST_ERROR(get_last_error)), self._hold(STREAM_RELEASE(release)), None))
        return _capsule_new(ctypes.addressof(stream), _STREAM_CAPSULE, None)
