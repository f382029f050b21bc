// Opening the engine's shared library, one file per platform (EngineLibrary_linux.cpp,
// EngineLibrary_windows.cpp): the binding's only calls of the system's loader.
#pragma once

#include <cstddef>

namespace Bass::detail {

// Opens the engine, from the program's own folder first; null on failure, with the loader's
// message in `error` (`size` bytes, always terminated).
void* OpenEngineLibrary(char* error, size_t size);
// The address of an exported function, or null.
void* EngineSymbol(void* library, const char* name);
void CloseEngineLibrary(void* library);

// Around the load: Linux asks GnuTLS to skip its unused initialisation (see Bass.h).
void BeforeLoad();
void AfterLoad();

}  // namespace Bass::detail
