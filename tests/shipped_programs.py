#!/usr/bin/env python3
"""Checks of the Windows programs the project ships, read from the built files.

  shipped_programs.py imports OBJDUMP ALLOW_LIST PROGRAM...
      Every function a program imports must be on the allow-list (functions
      that Windows XP SP3's system DLLs export), and its PE header must ask
      for no newer system than Windows XP (5.1): otherwise XP's loader refuses
      the program before it starts. Each import that is not on the list is
      named with its DLL.
  shipped_programs.py make-allow-list OBJDUMP EXPORTS_FOLDER PROGRAM...
      Prints the allow-list: the programs' imports that the export lists of
      XP's DLLs (one file per DLL, e.g. kernel32.txt, one name a line) hold,
      less the few those lists have from Windows Server 2003 only; on
      standard error, the imports left out. Run once by hand when a program
      needs a new import, with the lists of XP's exports.
  shipped_programs.py resources PROGRAM...
      The application manifest (resource type 24, number 1) must be
      well-formed XML and ask for what the programs need (DPI awareness,
      asInvoker, the supported systems); the version resource must name the
      product and carry version 0.2 in its fixed and its string parts.
"""
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# Windows XP is 5.1; a PE header asking for more is refused by its loader.
XP = (5, 1)

# Exports that the lists of XP's DLLs hold although only Windows Server 2003
# (or XP x64) has them.
NOT_ON_XP = {
    "kernel32.dll": {"FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue", "GetThreadId",
                     "GetProcessIdOfThread", "GetCurrentProcessorNumber",
                     "SetThreadStackGuarantee", "Wow64DisableWow64FsRedirection"},
    "advapi32.dll": {"RegGetValueW", "RegDeleteKeyExW"},
}


def objdump_p(objdump, program):
    return subprocess.run([objdump, "-p", program], check=True, capture_output=True,
                          text=True).stdout


def imports(dump):
    """(dll, function) of each import in `objdump -p` output; an import by
    ordinal only is "#N"."""
    found, dll, listing = [], None, False
    for line in dump.splitlines():
        words = line.split()
        if line.strip().startswith("DLL Name:"):
            dll, listing = words[2], False
        elif dll and words[:1] == ["vma:"]:
            listing = True
        elif listing and not words:
            dll, listing = None, False
        elif listing and len(words) >= 3:
            found.append((dll, "#" + words[1] if words[2] == "<none>" else words[2]))
    return found


def header_versions(dump):
    fields = {}
    for line in dump.splitlines():
        words = line.split()
        if len(words) == 2 and words[0].endswith("Version") and words[1].isdigit():
            fields[words[0]] = int(words[1])
    return {
        "subsystem": (fields["MajorSubsystemVersion"], fields["MinorSubsystemVersion"]),
        "operating system": (fields["MajorOSystemVersion"], fields["MinorOSystemVersion"]),
    }


def read_allow_list(path):
    """(dll in lower case, function) of each line "DLL FUNCTION"; lines that
    begin with "#" are comments."""
    allowed = set()
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if words and not words[0].startswith("#"):
                allowed.add((words[0].lower(), words[1]))
    return allowed


def check_imports(objdump, allow_list, programs):
    allowed = read_allow_list(allow_list)
    failures = 0
    for program in programs:
        dump = objdump_p(objdump, program)
        found = imports(dump)
        if not found:
            print(f"{program}: no imports found in objdump's output")
            failures += 1
        for dll, function in found:
            if (dll.lower(), function) not in allowed:
                print(f"{program}: imports {function} from {dll}, which is not on the "
                      f"list of functions that Windows XP has ({allow_list})")
                failures += 1
        for what, version in header_versions(dump).items():
            if version > XP:
                print(f"{program}: the PE header asks for {what} version "
                      f"{version[0]}.{version[1]}, newer than Windows XP's 5.1")
                failures += 1
        print(f"{program}: {len(found)} imports, header versions "
              + ", ".join(f"{what} {v[0]}.{v[1]}" for what, v in header_versions(dump).items()))
    return 1 if failures else 0


def make_allow_list(objdump, exports_folder, programs):
    wanted = sorted({(dll.lower(), function) for program in programs
                     for dll, function in imports(objdump_p(objdump, program))})
    exports = {}
    for dll, function in wanted:
        if dll not in exports:
            try:
                with open(f"{exports_folder}/{dll.removesuffix('.dll')}.txt") as names:
                    exports[dll] = {name.strip() for name in names if name.strip()}
            except FileNotFoundError:
                exports[dll] = set()
        if function in exports[dll] and function not in NOT_ON_XP.get(dll, ()):
            print(f"{dll} {function}")
        else:
            print(f"left out, not on Windows XP: {dll} {function}", file=sys.stderr)
    return 0


# Resources of a PE file: enough of the format to find one resource's bytes.
class Pe:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        header = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[header:header + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE file")
        sections, optional_size = struct.unpack_from("<2xH12xH", self.data, header + 4)
        optional = header + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", self.data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", self.data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"address {rva:#x} lies in no section")

    def resource(self, kind, name):
        """The bytes of the first language of resource `kind`/`name`
        (numbers), or None."""
        if not self.resource_rva:
            return None
        base = self.offset(self.resource_rva)
        directory = base
        for wanted in (kind, name, None):
            named, numbered = struct.unpack_from("<12xHH", self.data, directory)
            entries = [struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                       for i in range(named + numbered)]
            entry = next((e for e in entries if wanted is None or e[0] == wanted), None)
            if entry is None:
                return None
            if entry[1] & 0x80000000:
                directory = base + (entry[1] & 0x7FFFFFFF)
            else:
                rva, size = struct.unpack_from("<II", self.data, base + entry[1])
                at = self.offset(rva)
                return self.data[at:at + size]
        return None


RT_VERSION, RT_MANIFEST = 16, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V2 = "{urn:schemas-microsoft-com:asm.v2}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}


def manifest_problems(manifest):
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as error:
        return [f"the manifest is not well-formed XML: {error}"]
    problems = []
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        problems.append(f"the root is {root.tag}, not an assembly of manifest version 1.0")

    def text(path):
        found = root.find(path)
        return found.text.strip() if found is not None and found.text else None

    # Windows XP SP2 reads trustInfo only in the asm.v2 namespace; the v3
    # spelling stops the program there.
    levels = root.findall(f"{ASM_V2}trustInfo/{ASM_V2}security/{ASM_V2}requestedPrivileges/"
                          f"{ASM_V2}requestedExecutionLevel")
    if [(e.get("level"), e.get("uiAccess")) for e in levels] != [("asInvoker", "false")]:
        problems.append("no single requestedExecutionLevel asInvoker in an asm.v2 trustInfo")
    settings = f"{ASM_V3}application/{ASM_V3}windowsSettings/"
    if text(settings + SETTINGS_2005 + "dpiAware") != "true/pm":
        problems.append("dpiAware is not true/pm")
    awareness = text(settings + SETTINGS_2016 + "dpiAwareness")
    if not awareness or awareness.split(",")[0].strip() != "PerMonitor":
        problems.append(f"dpiAwareness does not ask for PerMonitor first: {awareness}")
    ids = {e.get("Id") for e in
           root.findall(f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/"
                        f"{COMPATIBILITY}supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        if guid not in ids:
            problems.append(f"supportedOS lacks Windows {name}")
    return problems


def version_strings(block):
    """The name-value pairs of a VS_VERSIONINFO's StringFileInfo, and its
    VS_FIXEDFILEINFO's file and product versions as 4-tuples."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        key_end = block.index(b"\0\0", at + 6)
        key_end += (key_end - at) % 2  # the key is UTF-16: end on a character
        key = block[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        return length, value_length, kind, key, value

    length, value_length, _, key, value = node(0)
    if key != "VS_VERSION_INFO" or value_length != 52:
        raise ValueError(f"not a version resource: {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", block, value)
    if signature != 0xFEEF04BD:
        raise ValueError("no fixed file information")
    fixed = {
        "file": (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
        "product": (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF),
    }
    strings = {}

    def walk(at, end, depth):
        while at < end:
            length, value_length, kind, key, value = node(at)
            if length == 0:
                break
            if depth == 2:  # a String: its value in UTF-16 characters
                text = block[value:value + 2 * value_length].decode("utf-16-le")
                strings[key] = text.rstrip("\0")
            else:
                children = value + (2 * value_length if kind == 1 else value_length)
                if depth == 0 and key != "StringFileInfo":
                    at = (at + length + 3) & ~3
                    continue
                walk((children + 3) & ~3, at + length, depth + 1)
            at = (at + length + 3) & ~3

    walk((value + value_length + 3) & ~3, length, 0)
    return fixed, strings


def version_problems(block):
    try:
        fixed, strings = version_strings(block)
    except (ValueError, struct.error) as error:
        return [f"the version resource cannot be read: {error}"]
    problems = []
    for what, version in fixed.items():
        if version != (0, 2, 0, 0):
            problems.append(f"the fixed {what} version is {version}, not 0.2.0.0")
    for name in ("FileVersion", "ProductVersion"):
        if strings.get(name) != "0.2":
            problems.append(f"{name} is {strings.get(name)!r}, not '0.2'")
    for name in ("ProductName", "FileDescription"):
        if not strings.get(name):
            problems.append(f"no {name}")
    return problems


def check_resources(programs):
    failures = 0
    for program in programs:
        pe = Pe(program)
        problems = []
        manifest = pe.resource(RT_MANIFEST, 1)
        if manifest is None:
            problems.append("no application manifest (resource type 24, number 1)")
        else:
            problems += manifest_problems(manifest)
        version = pe.resource(RT_VERSION, 1)
        if version is None:
            problems.append("no version resource")
        else:
            problems += version_problems(version)
        for problem in problems:
            print(f"{program}: {problem}")
        if not problems:
            _, strings = version_strings(version)
            print(f"{program}: manifest and version resource as they should be "
                  f"({strings['ProductName']}, {strings['FileDescription']}, "
                  f"{strings['FileVersion']})")
        failures += len(problems)
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "imports":
        return check_imports(argv[2], argv[3], argv[4:])
    if len(argv) >= 4 and argv[1] == "make-allow-list":
        return make_allow_list(argv[2], argv[3], argv[4:])
    if len(argv) >= 3 and argv[1] == "resources":
        return check_resources(argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
