#pragma once
// Not compiled: see borrower.cpp.
#include "pressmark/writers/page_fit.h"
