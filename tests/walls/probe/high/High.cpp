/*
 * Adds one to what low() returns, so high() gives 2.
 */
#include "high/High.h"

#include "low/Low.h"

int high() { return low() + 1; }
