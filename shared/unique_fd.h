#pragma once

// UniqueFD lives with the platform layer; this name stays for existing includes.
#include "platform/process/unique_fd.h"
