// faxread's help texts: one overview and one text per command.
#pragma once

#include <string>

// The overview (command empty) or the command's text; null for an unknown command.
const char *help_text(const std::string &command);
