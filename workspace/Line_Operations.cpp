#include "Line_Operations.h"
