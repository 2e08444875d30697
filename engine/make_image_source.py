#!/usr/bin/env python3
"""Turns the linked firmware image into a C++ source that the object engine compiles in: the bytes
of every loadable segment, the address of every instruction of the code (so that the engine can
count executed instructions per translated block), the function symbols, and the sites of the
instructions the engine serves or refuses.

usage: make_image_source.py IMAGE.elf OUTPUT.cpp

Fails (and so fails the build) when the image lacks a symbol the engine needs, when the platform
functions do not hold exactly one RDMSR and one WRMSR, or when the disassembler meets bytes it
cannot decode inside the code.
"""

import pathlib
import re
import struct
import subprocess
import sys

PT_LOAD = 1
PF_X, PF_W = 1, 2

ENTRY = "fabric_init"
HALT = "platform_halt"
MSR_READ = "platform_msr_read"
MSR_WRITE = "platform_msr_write"

# Instructions a fabric bring-up must not execute outside the platform layer's served sites. The
# engine stops with a report when one is reached. IN, OUT and CPUID are served wherever they are.
SYSTEM_MNEMONICS = {
    "rdmsr", "wrmsr", "hlt", "cli", "sti", "lgdt", "lidt", "lldt", "ltr", "sgdt", "sidt",
    "invd", "wbinvd", "invlpg", "rdtsc", "rdtscp", "rdpmc", "rdrand", "rdseed", "xgetbv",
    "xsetbv", "sysenter", "sysexit", "syscall", "sysret", "iret", "iretl", "iretw", "lret",
    "lretl", "ljmp", "lcall", "clts", "swapgs", "monitor", "mwait", "insb", "insw", "insl",
    "outsb", "outsw", "outsl", "lmsw", "smsw", "int", "int3", "into", "ud2", "ud0", "ud1",
}
CONTROL_REGISTER = re.compile(r"%[cd]r\d")


class Failure(Exception):
    pass


def load_segments(data):
    if data[:4] != b"\x7fELF" or data[4] != 1:
        raise Failure("the image is not a 32-bit ELF file")
    (phoff,) = struct.unpack_from("<I", data, 0x1C)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x2A)
    segments = []
    for i in range(phnum):
        p_type, offset, vaddr, _, filesz, memsz, flags, _ = struct.unpack_from(
            "<8I", data, phoff + i * phentsize
        )
        if p_type != PT_LOAD or memsz == 0:
            continue
        segments.append(
            {
                "address": vaddr,
                "bytes": data[offset : offset + filesz],
                "memory_size": memsz,
                "writable": bool(flags & PF_W),
                "executable": bool(flags & PF_X),
            }
        )
    return segments


def load_symbols(image):
    out = subprocess.run(["nm", "-S", image], capture_output=True, text=True, check=True).stdout
    symbols = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) != 4 or parts[2] not in "TtWw":
            continue
        symbols[parts[3]] = (int(parts[0], 16), int(parts[1], 16))
    for name in (ENTRY, HALT, MSR_READ, MSR_WRITE):
        if name not in symbols:
            raise Failure(f"the image has no function {name}")
    return symbols


INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")


def disassemble(image):
    out = subprocess.run(
        ["objdump", "-d", "--no-show-raw-insn", "-M", "att", image],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    instructions = []
    for line in out.splitlines():
        match = INSTRUCTION.match(line)
        if not match:
            continue
        address, mnemonic, operands = int(match.group(1), 16), match.group(2), match.group(3)
        if mnemonic == "(bad)":
            raise Failure(f"undecodable bytes at {address:08X}h")
        # Prefixes such as "rep" or "lock" are printed before the mnemonic proper.
        if mnemonic in ("rep", "repz", "repnz", "lock", "data16", "addr32") and operands:
            mnemonic = operands.split()[0]
        instructions.append((address, mnemonic, operands))
    return instructions


def within(symbols, name, address):
    start, size = symbols[name]
    return start <= address < start + size


def only_site(instructions, symbols, function, mnemonic):
    sites = [a for a, m, _ in instructions if m == mnemonic and within(symbols, function, a)]
    if len(sites) != 1:
        raise Failure(f"{function} holds {len(sites)} {mnemonic} instructions, expected one")
    return sites[0]


def c_bytes(data):
    rows = []
    for i in range(0, len(data), 20):
        rows.append("    " + ", ".join(f"0x{b:02X}" for b in data[i : i + 20]) + ",")
    return "\n".join(rows) if rows else "    0,"


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    if len(sys.argv) != 3:
        raise Failure("usage: make_image_source.py IMAGE.elf OUTPUT.cpp")
    image, output = sys.argv[1], pathlib.Path(sys.argv[2])
    segments = load_segments(pathlib.Path(image).read_bytes())
    symbols = load_symbols(image)
    instructions = disassemble(image)
    msr_read_site = only_site(instructions, symbols, MSR_READ, "rdmsr")
    msr_write_site = only_site(instructions, symbols, MSR_WRITE, "wrmsr")

    refused = []
    for address, mnemonic, operands in instructions:
        if within(symbols, HALT, address) or address in (msr_read_site, msr_write_site):
            continue
        system = mnemonic in SYSTEM_MNEMONICS
        system = system or (mnemonic.startswith("mov") and CONTROL_REGISTER.search(operands))
        if system:
            refused.append((address, f"{mnemonic} {operands}".strip()))

    lines = [
        "// Generated by engine/make_image_source.py from the linked firmware image; do not edit.",
        '#include "engine/firmware_image.h"',
        "",
        "namespace htfabric::engine {",
        "namespace {",
        "",
    ]
    for i, s in enumerate(segments):
        lines += [f"const uint8_t SEGMENT_{i}[] = {{", c_bytes(s["bytes"]), "};"]
    lines.append("const FirmwareSegment SEGMENTS[] = {")
    for i, s in enumerate(segments):
        lines.append(
            f"    {{0x{s['address']:08X}u, SEGMENT_{i}, {len(s['bytes'])}u, {s['memory_size']}u, "
            f"{'true' if s['writable'] else 'false'}, {'true' if s['executable'] else 'false'}}},"
        )
    lines.append("};")
    lines.append("const uint32_t INSTRUCTION_STARTS[] = {")
    for i in range(0, len(instructions), 8):
        chunk = instructions[i : i + 8]
        lines.append("    " + ", ".join(f"0x{a:08X}u" for a, _, _ in chunk) + ",")
    lines.append("};")
    lines.append("const FirmwareSymbol SYMBOLS[] = {")
    for name, (address, size) in sorted(symbols.items(), key=lambda kv: kv[1][0]):
        lines.append(f"    {{{c_string(name)}, 0x{address:08X}u, {size}u}},")
    lines.append("};")
    lines.append("const RefusedSite REFUSED[] = {")
    for address, text in refused:
        lines.append(f"    {{0x{address:08X}u, {c_string(text)}}},")
    if not refused:
        lines.append("    {0, nullptr},")
    lines.append("};")
    lines += [
        "",
        "}  // namespace",
        "",
        "const FirmwareImage& shipped_firmware_image() {",
        "  static const FirmwareImage image{",
        "      SEGMENTS,",
        "      INSTRUCTION_STARTS,",
        "      SYMBOLS,",
        f"      std::span<const RefusedSite>(REFUSED, {len(refused)}),",
        f"      0x{symbols[ENTRY][0]:08X}u,  // {ENTRY}",
        f"      0x{symbols[HALT][0]:08X}u,  // {HALT}",
        f"      0x{msr_read_site:08X}u,  // rdmsr in {MSR_READ}",
        f"      0x{msr_write_site:08X}u,  // wrmsr in {MSR_WRITE}",
        "  };",
        "  return image;",
        "}",
        "",
        "}  // namespace htfabric::engine",
        "",
    ]
    text = "\n".join(lines)
    if not output.exists() or output.read_text() != text:
        output.write_text(text)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, subprocess.CalledProcessError, OSError) as error:
        print(f"make_image_source: {error}", file=sys.stderr)
        sys.exit(1)
