// JSON text for faxread's machine-readable output.
#pragma once

#include <string>

// A JSON string literal. Valid UTF-8 passes as it is; each byte that is not
// part of valid UTF-8 (a file name from a Latin-1 system, say) becomes the
// escape \udcXX, as Python's "surrogateescape" writes it, so the output is
// always valid JSON and the name's bytes can still be recovered.
std::string json_string(const std::string &s);
