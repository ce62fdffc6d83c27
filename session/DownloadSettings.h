// The settings of one run: built by the front end when a run starts and copied
// into every session. Plain data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kivo {

enum ImageRole : int { ROLE_BL = 0, ROLE_AP = 1, ROLE_CP = 2, ROLE_CSC = 3, ROLE_UMS = 4 };
constexpr int kRoleCount = 5;

// The short name of a role in texts for the operator: "BL", "AP", "CP", "CSC", "UMS".
constexpr const char* RoleName(int role) {
  constexpr const char* kNames[kRoleCount] = {"BL", "AP", "CP", "CSC", "UMS"};
  return role >= 0 && role < kRoleCount ? kNames[role] : "?";
}

struct DownloadSettings {
  std::int32_t FlashLock = 0;
  std::int32_t RtnForSprint = 0;
  std::int32_t RePartition = 0;
  std::int32_t AutoReboot = 0;
  std::int32_t FResetTime = 0;
  std::int32_t DeviceInfo = 0;
  std::int32_t PhoneEFSClear = 0;
  std::int32_t PhoneBootUpdate = 0;
  std::int32_t NandErase = 0;
  std::int32_t TFlash = 0;
  std::array<std::int32_t, kRoleCount> RoleSelected{};
  std::array<std::string, kRoleCount> RolePath{};
  std::string PitPath;
  std::int32_t FactoryResetTime = 0;
};

}  // namespace kivo
