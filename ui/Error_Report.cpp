#include "Error_Report.h"
