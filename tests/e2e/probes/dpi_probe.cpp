// A Windows program that tells what the system makes of the DPI settings in
// other programs' manifests, through the system's own reader of manifests
// (the side-by-side loader), as it does when it starts such a program: an
// activation context is made from each program's manifest resource
// (number 1) and its DPI settings are read from it. Wine 8 treats every
// process as DPI aware per monitor, with or without a manifest, so a
// process's own answer (IsProcessDPIAware) tells nothing there.
// Usage: dpi_probe PROGRAM...  Prints the desktop's DPI ("dpi N"), then for
// each program "dpiAware VALUE" and "dpiAwareness VALUE" ("-" for a setting
// the manifest does not have), or "no manifest: error N" when the system
// cannot make an activation context of it. The calls newer than Windows XP
// are looked up.
#include <windows.h>

#include <cstdio>

namespace {

using QuerySettingsFn = BOOL(WINAPI*)(DWORD, HANDLE, const WCHAR*, const WCHAR*, WCHAR*, SIZE_T,
                                      SIZE_T*);

void print_setting(QuerySettingsFn query, HANDLE context, const WCHAR* name_space,
                   const WCHAR* name) {
  WCHAR value[256] = {};
  SIZE_T written = 0;
  if (query && query(0, context, name_space, name, value, 256, &written))
    std::printf("%ls %ls\n", name, value);
  else
    std::printf("%ls -\n", name);
}

}  // namespace

int main(int argc, char** argv) {
  HDC screen = GetDC(nullptr);
  std::printf("dpi %d\n", GetDeviceCaps(screen, LOGPIXELSX));
  ReleaseDC(nullptr, screen);
  const auto query = reinterpret_cast<QuerySettingsFn>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryActCtxSettingsW")));
  for (int i = 1; i < argc; ++i) {
    ACTCTXA request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = argv[i];
    request.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE) {
      std::printf("no manifest: error %lu\n", GetLastError());
      continue;
    }
    print_setting(query, context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                  L"dpiAware");
    print_setting(query, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                  L"dpiAwareness");
    ReleaseActCtx(context);
  }
  return 0;
}
