// FormatMessageW and the system's message texts.
#include "kernel/kernel_internal.h"

#include <cstring>

namespace {

// Produces message text in three stages: pick a source, adjust the text, deliver it. The source is
// the caller's own string or the built-in table, which FindSystemText searches once KnownLanguage
// has accepted the language. HasInserts then stops texts with placeholders unless the caller asked
// to ignore them, and line breaks are flattened on request. The result goes into the caller's
// buffer or into a LocalAlloc block that the caller owns. Failures return 0 and set the last
// error.
struct SystemText {
  DWORD code;
  const char16_t *text;
};

// The system's English texts, as the platform words them.
const SystemText kSystemTexts[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"Incorrect function.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough storage is available to process this command.\r\n"},
    {11, u"An attempt was made to load a program with an incorrect format.\r\n"},
    {13, u"The data is invalid.\r\n"},
    {14, u"Not enough storage is available to complete this operation.\r\n"},
    {18, u"There are no more files.\r\n"},
    {19, u"The media is write protected.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {38, u"Reached the end of the file.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {109, u"The pipe has been ended.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {127, u"The specified procedure could not be found.\r\n"},
    {145, u"The directory is not empty.\r\n"},
    {161, u"The specified path is invalid.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {193, u"%1 is not a valid Win32 application.\r\n"},
    {206, u"The filename or extension is too long.\r\n"},
    {233, u"No process is on the other end of the pipe.\r\n"},
    {234, u"More data is available.\r\n"},
    {259, u"No more data is available.\r\n"},
    {267, u"The directory name is invalid.\r\n"},
    {317, u"The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {487, u"Attempt to access invalid address.\r\n"},
    {1010, u"The configuration registry key is invalid.\r\n"},
    {1011, u"The configuration registry key could not be opened.\r\n"},
    {1012, u"The configuration registry key could not be read.\r\n"},
    {1013, u"The configuration registry key could not be written.\r\n"},
    {1015, u"The registry is corrupted. The structure of one of the files containing registry data is "
           u"corrupted, or the system's memory image of the file is corrupted, or the file could not be "
           u"recovered because the alternate copy or log was absent or corrupted.\r\n"},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1114, u"A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1223, u"The operation was canceled by the user.\r\n"},
    {1400, u"Invalid window handle.\r\n"},
    {1401, u"Invalid menu handle.\r\n"},
    {1404, u"Invalid hook handle.\r\n"},
    {1410, u"Class already exists.\r\n"},
    {1411, u"Class does not exist.\r\n"},
    {1412, u"Class still has open windows.\r\n"},
    {1413, u"Invalid index.\r\n"},
    {1460, u"This operation returned because the timeout period expired.\r\n"},
    {1812, u"The specified image file did not contain a resource section.\r\n"},
    {1813, u"The specified resource type cannot be found in the image file.\r\n"},
    {1814, u"The specified resource name cannot be found in the image file.\r\n"},
    {1815, u"The specified resource language ID cannot be found in the image file.\r\n"},
    {0x8000FFFF, u"Catastrophic failure\r\n"},
    {0x80004001, u"Not implemented\r\n"},
    {0x80004002, u"No such interface supported\r\n"},
    {0x80004003, u"Invalid pointer\r\n"},
    {0x80004004, u"Operation aborted\r\n"},
    {0x80004005, u"Unspecified error\r\n"},
    {0x80040110, u"Class does not support aggregation (or class object is remote)\r\n"},
    {0x80040111, u"ClassFactory cannot supply requested class\r\n"},
    {0x80040154, u"Class not registered\r\n"},
    {0x800401F0, u"CoInitialize has not been called.\r\n"},
    {0x80010106, u"Cannot change thread mode after it is set.\r\n"},
};

// Looks for the exact code first, then for the system error inside an HRESULT. 0x80070005 is not
// in the table, so its low word 5 is looked up and gives "Access is denied."
const char16_t *FindSystemText(DWORD code) {
  for (const SystemText &t : kSystemTexts)
    if (t.code == code) return t.text;
  // An HRESULT made from a system error code has that code's text.
  if ((code & 0xFFFF0000u) == 0x80070000u) return FindSystemText(code & 0xFFFF);
  // The recursion goes one level at most, because a code cut down to 16 bits cannot match the
  // 0x8007 prefix again. Null means the table has no text, as for code 7.
  return nullptr;
}

// Compares just the primary language and ignores the sublanguage. 0x0409 has primary language 9,
// English, and is accepted; 0x0407 has 7 and is refused.
bool KnownLanguage(DWORD lang) {
  if (lang == 0) return true;
  WORD primary = PRIMARYLANGID(lang);
  return primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

bool HasInserts(const std::u16string &s) {
  // Testing i + 1 against the size, rather than i against size - 1, keeps an empty string from
  // wrapping around and guards the read of s[i + 1].
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == u'%' && s[i + 1] >= u'1' && s[i + 1] <= u'9') return true;
  return false;
}

}  // namespace

extern "C" DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                       LPWSTR lpBuffer, DWORD nSize, va_list *Arguments) {
  const DWORD known = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_STRING |
                      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                      FORMAT_MESSAGE_MAX_WIDTH_MASK;
  // The low byte of the flags is a line width, not a set of separate flags. Just 0 (keep the line
  // breaks) and the full mask (flatten them) are accepted, so a width such as 80 fails as an
  // invalid parameter.
  DWORD width = dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  if ((dwFlags & ~known) || !lpBuffer || (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  // The caller's string wins when FROM_SYSTEM is set as well, and then the message id and the
  // language are not looked at.
  if (dwFlags & FORMAT_MESSAGE_FROM_STRING) {
    if (!lpSource) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Copies up to the terminating zero, so the source string must have one.
    text = static_cast<const WCHAR *>(lpSource);
  } else if (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) {
    // Modules carry no message tables on this device: FROM_HMODULE finds
    // nothing of its own and falls back to the system when that is asked too.
    if (!KnownLanguage(dwLanguageId)) {
      // The language is checked before the code, so an unknown code in a refused language reports
      // the language error.
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return 0;
    }
    const char16_t *found = FindSystemText(dwMessageId);
    if (!found) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    text = found;
  } else {
    // Reached when neither a string nor the system was asked for. With FROM_HMODULE the message
    // counts as not found; with no source at all the call itself is invalid.
    SetLastError(dwFlags & FORMAT_MESSAGE_FROM_HMODULE ? ERROR_MR_MID_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return 0;
  }
  // This applies to table texts too. Code 193 contains %1, so it can be had just with
  // FORMAT_MESSAGE_IGNORE_INSERTS, and the %1 then stays in the result as it is.
  if (!(dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS) && HasInserts(text)) {
    // inserts (%1...) are not supported
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK) {
    // line breaks of the text are ignored: the final one goes, others become spaces
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
    std::u16string flat;
    for (size_t i = 0; i < text.size(); ++i) {
      // Dropping the CR of a CR LF pair leaves the LF to become the space, so a pair gives one
      // space and not two. "a\r\nb\r\n" ends up as "a b".
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
      flat.push_back(text[i] == u'\n' || text[i] == u'\r' ? u' ' : text[i]);
    }
    text = flat;
  }
  // Counted in characters without the terminating zero, which is why the sizes below add 1. An
  // empty string from the caller gives 0 as well, though nothing failed.
  DWORD length = static_cast<DWORD>(text.size());
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Here nSize is a minimum size, not a limit. A text of 19 characters with nSize 0 gets 20
    // characters of room, and with nSize 100 it gets 100.
    DWORD chars = length + 1 > nSize ? length + 1 : nSize;
    // The block comes from the device's heap, so the caller releases it with LocalFree, and
    // failures set up by FailAllocations reach this call too.
    WCHAR *mem = static_cast<WCHAR *>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
    if (!mem) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    // lpBuffer is really the address of a pointer in this mode, and the block's address is stored
    // there. Room past the terminating zero is left unset.
    std::memcpy(mem, text.c_str(), (length + 1) * sizeof(WCHAR));
    *reinterpret_cast<WCHAR **>(lpBuffer) = mem;
    return length;
  }
  // The terminating zero needs room too. "Access is denied." with its line break has 19
  // characters, so nSize 20 is enough and 19 fails. The buffer is not written on failure.
  if (length + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpBuffer, text.c_str(), (length + 1) * sizeof(WCHAR));
  return length;
}
