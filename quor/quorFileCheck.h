// The fascicle family's name for the shared input-file check (common/
// InputFile): whether a file a program is about to read can be read, and if
// not, why in the system's words.
#pragma once

#include "InputFile.h"

using quorFileCheck = kelvane::InputFile;
