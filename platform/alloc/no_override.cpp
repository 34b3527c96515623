// Sanitizer builds: the standard operator new stays in place.
