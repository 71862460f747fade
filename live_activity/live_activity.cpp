#include "live_activity.h"
