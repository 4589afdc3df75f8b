/*
 * Declares low(), the no-argument function that high() calls and builds on.
 */
#pragma once

int low();
