// Not compiled: what the layer check (layer_links) must refuse. The header
// beside it reaches a layer this made-up target does not link.
#include "borrower.h"
#include "pressmark/imaging/raster_image.h"
