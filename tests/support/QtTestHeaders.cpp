// The owner of the QtTest programs' precompiled header; it has no code of its own.
#include "QtTestHeaders.h"
