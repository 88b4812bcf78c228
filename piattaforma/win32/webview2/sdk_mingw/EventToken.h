// The SDK's header names this file with capitals; MinGW ships it in lower case.
#include <eventtoken.h>
