// Reading the version resource of a program file in the PE format.
//
// The parser works on the bytes of a whole file and checks every offset and
// size against them, so a short, garbled or hostile file only yields an error.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace cesim::pe {

// Finds the data of the first version resource (type RT_VERSION, its first
// name, that name's first language).  On success returns ERROR_SUCCESS and the
// data's position and size in the file.  Errors: ERROR_BAD_FORMAT (not a PE
// file, or its headers are damaged), ERROR_RESOURCE_DATA_NOT_FOUND (no resource
// directory, or the resource tree is damaged), ERROR_RESOURCE_TYPE_NOT_FOUND
// (resources but no version resource).
DWORD FindVersionResource(const uint8_t *file, size_t size, size_t *offset, size_t *length);

// Looks a value up in a VS_VERSIONINFO block of `size` bytes.  `path` is
// "\" for the VS_FIXEDFILEINFO or a chain of block keys such as
// "\StringFileInfo\040904B0\FileVersion" (keys compared without regard to case).
// On success gives the value and its length: in characters for text values, in
// bytes otherwise.
bool QueryVersionValue(const uint8_t *block, size_t size, const char16_t *path, const void **value, UINT *length);

}  // namespace cesim::pe
