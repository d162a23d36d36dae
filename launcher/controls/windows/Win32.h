#pragma once

// The Windows headers for the launcher's Win32 files, without the one macro
// that would rename a method of our shared interfaces (IDownloaderView's
// MessageBox): the Win32 files call the wide functions by their own names.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>

#undef MessageBox
