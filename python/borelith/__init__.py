"""borelith: check, read, fix, merge, diff and convert AGS4 site-investigation data.

The work is done by the native engine ``_borelith_native``; this package turns
its results into objects and its failures into exceptions.
"""
