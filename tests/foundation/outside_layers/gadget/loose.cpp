// Planted: code in a folder the layers do not know.
#include "detect/text.h"
