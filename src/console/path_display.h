// How a path from the file system is shown: the escaping lives with the
// text it works on, so that the platform's listings can use it too.
#pragma once

#include "text/path_display.h"
