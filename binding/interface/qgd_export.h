/* How an extension library marks the symbols the engine looks up by name (its entry): exported
   from a Windows DLL, default visibility in a shared object built with hidden visibility. */
#pragma once

#if defined(_WIN32)
#define QGD_EXPORT __declspec(dllexport)
#else
#define QGD_EXPORT __attribute__((visibility("default")))
#endif
