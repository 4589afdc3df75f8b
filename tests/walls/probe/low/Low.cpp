/*
 * Supplies the constant 1 from which high() gets its result.
 */
#include "low/Low.h"

#include "high/High.h"

int low() { return 1; }
