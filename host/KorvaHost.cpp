// libkorva stand-in (filled in by the host library work).
