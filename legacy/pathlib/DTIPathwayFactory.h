// The older pathway factory lives beside the pathway it makes.
#pragma once

#include "legacy/pathlib/DTIPathway.h"
