// The plug-in libraries are linked from their static cores; a shared library
// target needs at least one source of its own.
