// Planted: the runtime floor reaching up into the pure layer.
#include "detect/text.h"
