#include "Work_Text.h"
