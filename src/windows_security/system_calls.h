// The real Windows calls of the native layer: kernel32 and advapi32, called
// directly. Windows only; elsewhere the operations refuse before any calls exist.
#pragma once

#ifdef _WIN32

#include "windows_security/calls.h"

namespace corvane::windows_security {

// Each member makes its one call and, where the result says it failed, takes the
// thread's last error at once, before anything else can change it.
class SystemCalls final : public Calls {
 public:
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
};

}  // namespace corvane::windows_security

#endif  // _WIN32
