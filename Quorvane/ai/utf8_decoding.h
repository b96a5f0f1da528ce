#pragma once

#include "shared/utf8.h"
