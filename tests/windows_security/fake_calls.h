// A fake of the Windows calls that serves one current user and one file-system
// object from crafted memory: SIDs, access lists and descriptors laid out byte for
// byte as Windows lays them out, so that the native layer's walk and bounds run
// against them on any platform.
//
// Every "allocation" the fake hands out (a SID's text, a descriptor) is recorded
// until local_free() gives it back, so a test can check that nothing leaked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windows_security/calls.h"

namespace corvane::windows_security::testing {

// The bytes of a SID: revision 1, the sub-authority count, a 48-bit big-endian
// authority and little-endian 32-bit sub-authorities, from text "S-1-a-s-s...".
[[nodiscard]] std::vector<std::uint8_t> sid_bytes(std::string_view text);

// One entry as a test writes it. `size` overrides AceSize when set; `sid` holds
// the bytes that follow the mask.
struct RawEntry {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  std::vector<std::uint8_t> sid;
  std::optional<std::uint16_t> size;
};

// An access list: an 8-byte header (revision 2, size, entry count) and the
// entries in order, each AceSize = 8 + its SID bytes unless overridden.
[[nodiscard]] std::vector<std::uint8_t> acl_bytes(const std::vector<RawEntry>& entries);

// The entries of the private list for `user`: full access with object-inherit and
// container-inherit, for the user, then for SYSTEM.
[[nodiscard]] std::vector<RawEntry> private_entries(std::string_view user);

class FakeCalls final : public Calls {
 public:
  // The room before and after the access list inside its allocation, so that
  // crafted entry addresses outside the list still point into memory the fake owns.
  static constexpr std::size_t SLACK = 256;

  explicit FakeCalls(std::string_view user);

  // The process token.
  bool open_fails = false;
  bool probe_succeeds = false;
  std::uint32_t probe_error = INSUFFICIENT_BUFFER_ERROR;
  std::optional<std::uint32_t> reported_size;  // what the probe reports, else the real size
  bool second_call_fails = false;
  bool null_user_sid = false;

  // SIDs: a text returned by the conversion instead of the real one (UTF-16
  // units), a conversion that fails, a SID IsValidSid refuses.
  std::optional<std::u16string> sid_text;
  bool conversion_fails = false;
  bool sids_invalid = false;
  std::optional<std::uint32_t> sid_length;

  // The object.
  std::uint32_t object_attributes = ATTRIBUTE_DIRECTORY;
  std::uint32_t security_status = 0;
  std::vector<std::uint8_t> object_owner;
  std::optional<std::vector<std::uint8_t>> object_acl;  // none: no access list
  bool null_descriptor = false;
  bool control_fails = false;
  std::uint16_t object_control = DACL_PRESENT_BIT | 0x1000;
  bool acl_invalid = false;
  bool acl_information_fails = false;
  std::optional<std::uint32_t> ace_count;               // overrides the header's count
  std::optional<std::uint32_t> acl_bytes_in_use;        // overrides the list's length
  std::map<std::uint32_t, std::ptrdiff_t> ace_offsets;  // entry address, from the list's start
  std::optional<std::uint32_t> failing_ace;

  // Creation: the descriptor conversion, the result, and what a created directory
  // then carries.
  bool sddl_fails = false;
  std::optional<std::uint32_t> create_error;
  std::vector<RawEntry> created_entries;
  std::uint16_t created_control = DACL_PRESENT_BIT | 0x1000;

  // What happened.
  std::vector<std::string> created_sddl;
  int closed_handles = 0;
  int ace_calls = 0;
  int overreads = 0;  // SIDs examined that run past the list's used bytes
  int bad_frees = 0;
  [[nodiscard]] std::size_t outstanding() const { return allocations_.size(); }

  bool close_handle(void* handle) noexcept override;
  void local_free(void* memory) noexcept override;
  [[nodiscard]] Outcome create_directory(const std::filesystem::path& path,
                                         const SecurityAttributes& attributes) override;
  [[nodiscard]] std::uint32_t file_attributes(const std::filesystem::path& path) override;
  [[nodiscard]] Outcome open_process_token(std::uint32_t access, void** token) override;
  [[nodiscard]] Outcome token_information(void* token, std::uint32_t information_class,
                                          std::span<std::uint8_t> buffer,
                                          std::uint32_t* needed) override;
  [[nodiscard]] bool is_valid_sid(const void* sid) override;
  [[nodiscard]] std::uint32_t length_sid(const void* sid) override;
  [[nodiscard]] bool sid_to_string(const void* sid, void** text) override;
  [[nodiscard]] bool descriptor_from_sddl(std::string_view sddl, std::uint32_t revision,
                                          void** descriptor) override;
  [[nodiscard]] std::uint32_t named_security_info(const std::filesystem::path& path,
                                                  std::uint32_t object_type,
                                                  std::uint32_t information, const void** owner,
                                                  const void** dacl, void** descriptor) override;
  [[nodiscard]] bool descriptor_control(const void* descriptor, std::uint16_t* control,
                                        std::uint32_t* revision) override;
  [[nodiscard]] bool is_valid_acl(const void* acl) override;
  [[nodiscard]] bool acl_information(const void* acl, AclSizeInfo* information,
                                     std::uint32_t information_class) override;
  [[nodiscard]] bool ace(const void* acl, std::uint32_t index, const void** entry) override;

 private:
  // Records `bytes` as allocated and returns their address.
  [[nodiscard]] void* allocate(std::vector<std::uint8_t> bytes);
  [[nodiscard]] const std::uint8_t* list_start() const { return acl_memory_.data() + SLACK; }
  // Counts an overread when `sid` lies in the list and its 8 + 4 * count bytes do
  // not end within the used bytes: Windows would read them.
  void check_within_list(const void* sid);

  std::vector<std::uint8_t> user_;
  std::map<const void*, std::vector<std::uint8_t>> allocations_;
  std::vector<std::uint8_t> acl_memory_;  // SLACK, the list, SLACK
  int token_ = 0;                         // its address is the token handle
};

}  // namespace corvane::windows_security::testing
