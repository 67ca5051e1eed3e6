#pragma once
// The shared helper routines of the monitor.
#include "common/Dialogs.h"
#include "common/QueryLog.h"
#include "common/TextNumbers.h"
