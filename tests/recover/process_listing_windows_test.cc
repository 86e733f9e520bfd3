// The Windows process listing as the guard reads it: tasklist writes in the ANSI
// code page, which is decoded into UTF-8 before the CSV records are parsed. Built
// only into the Windows test program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recover/process_listing.h"

namespace corvane::recover {
namespace {

TEST(ProcessListingWindowsTest, TheAnsiCodePageBecomesUtf8) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is not Windows-1252";
  const std::string text = decode_listing_output("\"caf\xe9.exe\",\"1\"\r\n\"Code.exe\",\"2\"\r\n");
  EXPECT_EQ(text, "\"caf\xc3\xa9.exe\",\"1\"\n\"Code.exe\",\"2\"\n");
  EXPECT_EQ(parse_process_names(OperatingSystem::Windows, text),
            (std::vector<std::string>{"caf\xc3\xa9.exe", "Code.exe"}));
  EXPECT_EQ(decode_listing_output(""), "");
}

}  // namespace
}  // namespace corvane::recover
