#pragma once
// The error types live in the base layer now; this name stays for the
// sources that still include it.
#include "pressmark/base/errors.h"
