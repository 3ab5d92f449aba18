// The recordset interface has members named EOF and BOF, as the data-access objects have;
// the C library's EOF macro would rewrite the first. Code that declares or calls them
// includes this header, which takes the C headers in first and then drops the macro.
#pragma once

#include <cstdio>

#undef EOF
