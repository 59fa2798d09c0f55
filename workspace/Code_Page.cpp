#include "Code_Page.h"
