/* The Arrow C Data Interface and C Stream Interface: the stable C ABI through
 * which columnar data crosses between libraries without copying. Declared
 * here from the published field lists, under the conventional guards so that
 * a translation unit may also include another Arrow library's header.
 *
 * Ownership: whoever holds a structure whose `release` is not null owns it
 * and must call `release` exactly once; `release` frees the children and the
 * dictionary too and sets the structure's own `release` to null. Moving a
 * structure is a bitwise copy followed by setting the source's `release` to
 * null. */
#ifndef BORELITH_PLATFORM_ARROW_C_H
#define BORELITH_PLATFORM_ARROW_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

/* The type of one field (or, as a struct, of a whole batch). */
struct ArrowSchema {
  const char* format;   /* type code, e.g. "l" int64, "u" utf8, "+s" struct */
  const char* name;     /* may be null */
  const char* metadata; /* binary key/value block, or null */
  int64_t flags;
  int64_t n_children;
  struct ArrowSchema** children;
  struct ArrowSchema* dictionary; /* null unless dictionary-encoded */
  void (*release)(struct ArrowSchema*);
  void* private_data;
};

/* The data of one array (or, as a struct, of a whole batch). */
struct ArrowArray {
  int64_t length;
  int64_t null_count; /* -1: not computed */
  int64_t offset;     /* logical start, in elements */
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers; /* buffers[0] is the validity bitmap, may be null */
  struct ArrowArray** children;
  struct ArrowArray* dictionary;
  void (*release)(struct ArrowArray*);
  void* private_data;
};

#endif /* ARROW_C_DATA_INTERFACE */

#ifndef ARROW_C_STREAM_INTERFACE
#define ARROW_C_STREAM_INTERFACE

/* A sequence of batches of one schema. The callbacks return 0 or an errno
 * value; the end of the stream is an `out` array whose `release` is null. */
struct ArrowArrayStream {
  int (*get_schema)(struct ArrowArrayStream*, struct ArrowSchema* out);
  int (*get_next)(struct ArrowArrayStream*, struct ArrowArray* out);
  const char* (*get_last_error)(struct ArrowArrayStream*);
  void (*release)(struct ArrowArrayStream*);
  void* private_data;
};

#endif /* ARROW_C_STREAM_INTERFACE */

#ifdef __cplusplus
}
#endif

#endif /* BORELITH_PLATFORM_ARROW_C_H */
