// How a path from the file system is shown: the escaping lives with the
// names the system gives, so that the platform's listings can use it too.
#pragma once

#include "platform/path_display.h"
