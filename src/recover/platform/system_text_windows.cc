/*
 * Converts text from the ANSI code page to UTF-8 in two passes through UTF-16, each sized first by
 * a call given no buffer; a byte the code page rejects or a short conversion gives no result.
 */
#include <windows.h>

#include <climits>

#include "recover/platform/system_text.h"

namespace corvane::recover {

std::optional<std::string> system_text_as_utf8(std::string_view text) {
  if (text.empty()) return std::string();
  // The converter takes an int length, so longer text cannot be passed to it at all.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(text.size());
  const int wide_length =
      ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide_length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(),
                            wide_length) != wide_length) {
    return std::nullopt;
  }
  // WC_ERR_INVALID_CHARS refuses unpaired surrogates rather than replacing them.
  const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wide_length,
                                           nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wide_length, utf8.data(),
                            length, nullptr, nullptr) != length) {
    return std::nullopt;
  }
  return utf8;
}

}  // namespace corvane::recover
