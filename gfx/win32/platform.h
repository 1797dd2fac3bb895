// What every part of the window layer does with the platform's optional
// services: entry points looked up by name at run time (a missing one is
// nullptr, and the caller has a fallback or refuses), and COM objects and
// libraries given back once.
#pragma once

#include <windows.h>

namespace gfx::win32 {

// A function pointer of its real type from the platform's untyped one. The
// detour through void(*)() keeps the conversion between unrelated function
// types explicit.
template <typename Function>
Function function_cast(FARPROC entry) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

// The entry point `name` of `module`; nullptr when either is missing.
template <typename Function>
Function entry_point(HMODULE module, const char* name) {
  return module ? function_cast<Function>(GetProcAddress(module, name)) : nullptr;
}

// Releases a COM object, if there is one, and forgets it.
template <typename Interface>
void release(Interface*& object) {
  if (object) {
    object->Release();
    object = nullptr;
  }
}

// Frees a library, if one is loaded, and forgets it.
inline void free_library(HMODULE& module) {
  if (module) {
    FreeLibrary(module);
    module = nullptr;
  }
}

}  // namespace gfx::win32
