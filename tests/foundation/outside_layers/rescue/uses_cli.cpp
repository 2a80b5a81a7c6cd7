// Planted: the rescue scanner reaching into the console program.
#include "cli/quarantine.h"
