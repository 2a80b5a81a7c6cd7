// Planted: the rescue suite taking the Windows scan.
#include "scan/engine.h"
