#include "flicker_test_util.h"
