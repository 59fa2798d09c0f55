#include "Setup_Values.h"
