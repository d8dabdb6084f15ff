#pragma once
// slidepress-cli serve: the conversion service. One presentation per HTTP
// request, converted by a pool of offices (one per worker, as --jobs makes
// them), answered with its document or a JSON error.
#include <string>
#include <string_view>

#include "cli_options.h"

namespace pressmark::cli {

// Runs the service until SIGTERM, SIGINT or SIGHUP and answers the exit
// status: 0 after such a stop, kExitTryAgain when the address cannot be
// taken or no office can be started.
int RunService(const TCliRequest& request);

// The HTTP status of a conversion that failed, from its reason: 504 over
// its time limit, 500 when the office failed under it (crashed, stopped
// answering, could not start), 422 when the office could not make the deck
// into slides (damaged, protected by a password, over its memory limit).
int StatusOfFailedConversion(std::string_view reason);

// True when `head`, the first bytes of an upload, can start a presentation:
// an OLE2 compound file (.ppt, .pps) or a ZIP archive (.pptx, .ppsx, .odp).
bool LooksLikePresentation(std::string_view head);

}  // namespace pressmark::cli
